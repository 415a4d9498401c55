// partsel_reference [--relax]: the model of the scene in the current
// directory, written by the plain reference writer, on standard output. The
// benchmark's judge of the generators' bytes.
#include <cstdio>
#include <cstring>
#include <memory>

#include "model/input_files.h"
#include "reference_model.h"

int main(int argc, char** argv) {
  using namespace partsel;
  bool relax = argc == 2 && std::strcmp(argv[1], "--relax") == 0;
  if (argc > 2 || (argc == 2 && !relax)) {
    std::fprintf(stderr, "usage: partsel_reference [--relax]   (in a scene's directory)\n");
    return 2;
  }
  auto input = std::make_unique<InputStream>();
  auto store = std::make_unique<CandidateStore>();
  auto mask = std::make_unique<MaskGrid>();
  ReadError error{};
  if (!load_candidates(*input, *store, error) || !load_mask(*input, *mask, error)) {
    std::fprintf(stderr, "partsel_reference: %s\n", error.message);
    return 1;
  }
  reference::write_model(stdout, *store, *mask,
                         relax ? ModelKind::kRelaxation : ModelKind::kInteger);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::perror("partsel_reference: cannot write the model");
    return 1;
  }
  return 0;
}
