#include "apps/generator_driver.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "lp_writer/sections.h"
#include "model/input_files.h"

namespace partsel {
namespace {

// Fixed storage for the whole run, set aside once; nothing grows with the
// size of the model.
InputStream input;
CandidateStore store;
MaskGrid mask;
LpWriter writer;
SectionScratch scratch;

void report_read_error(const char* program, const ReadError& error) {
  if (!error.open_failed) {
    std::fprintf(stderr, "%s: %s\n", program, error.message);
    return;
  }
  char directory[4096];
  if (getcwd(directory, sizeof directory) == nullptr) std::strcpy(directory, "?");
  std::fprintf(stderr,
               "%s: %s (it reads part1.txt to part10.txt and mask.txt from the current "
               "directory, %s)\n",
               program, error.message, directory);
}

}  // namespace

int run_generator(const char* program, ModelKind kind) {
  // Past the file size limit a write then fails with EFBIG and is reported
  // like any failed write, instead of SIGXFSZ ending the run without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  // Touching all of the fixed storage up front makes the run's memory the
  // same whatever the size of its input.
  std::memset(&store, 0, sizeof store);
  std::memset(&mask, 0, sizeof mask);
  std::memset(writer.buffer, 0, sizeof writer.buffer);
  std::memset(&scratch, 0, sizeof scratch);
  ReadError error{};
  if (!load_candidates(input, store, error) || !load_mask(input, mask, error)) {
    report_read_error(program, error);
    return 1;
  }

  write_model(writer, scratch, store, mask, kind);

  if (writer.error != 0) {
    std::fprintf(stderr, "%s: cannot write the model: %s\n", program, std::strerror(writer.error));
    return 1;
  }
  return 0;
}

}  // namespace partsel
