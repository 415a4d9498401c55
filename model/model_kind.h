// Which of the two models of a scene: the integer program, or its linear
// relaxation (the same text without the Binaries section).
#pragma once

namespace partsel {

enum class ModelKind { kInteger, kRelaxation };

// "integer" or "relaxation", as the reports name them.
const char* model_kind_name(ModelKind kind);

}  // namespace partsel
