// Solves scenes and prints, and optionally draws, the chosen poses.
//
//   partsel_solve [--engine exact|cbc] [--time-limit S] [--relax] [--json] [-j N]
//                 [--picture FILE.svg|FOLDER|PATTERN] [DIR...]
#include "apps/solve_batch.h"

int main(int argc, char** argv) {
  partsel::SolveRequest request;
  int status = partsel::read_solve_arguments(argc, argv, request);
  return status >= 0 ? status : partsel::run_solve_batch(request);
}
