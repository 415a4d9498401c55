/*
 * Turns a model kind into its report word; anything but kInteger reads "relaxation".
 */
#include "model/model_kind.h"

namespace partsel {

const char* model_kind_name(ModelKind kind) {
  return kind == ModelKind::kInteger ? "integer" : "relaxation";
}

}  // namespace partsel
