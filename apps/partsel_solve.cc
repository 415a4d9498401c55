// Solves scenes and prints, and optionally draws, the chosen poses.
//
//   partsel_solve [--engine exact|cbc] [--time-limit S] [--relax] [--json] [-j N]
//                 [--picture FILE.svg|FOLDER|PATTERN] [DIR...]
#include <cstdio>
#include <new>

#include "apps/solve_batch.h"

// A scene short of memory fails on its own; this catches the rest.
int main(int argc, char** argv) try {
  partsel::SolveRequest request;
  int status = partsel::read_solve_arguments(argc, argv, request);
  return status >= 0 ? status : partsel::run_solve_batch(request);
} catch (const std::bad_alloc&) {
  std::fprintf(stderr, "partsel_solve: out of memory\n");
  return 1;
}
