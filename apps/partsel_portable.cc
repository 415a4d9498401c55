// A filter from standard input to standard output that turns either
// generator's model into text every common LP reader takes as the same
// model:  partsel_mip | partsel_portable > model.lp
// A model that ends before its End line was cut short (its writer stopped
// or was killed); the filter then says so and ends with status 1, so that a
// pipeline run with pipefail fails too.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "lp_writer/lp_writer.h"
#include "lp_writer/portable_text.h"

namespace {

constexpr std::size_t kChunk = 1 << 16;
char input[kChunk];
char output[2 * kChunk + 1];

}  // namespace

int main() {
  // Past the file size limit a write then fails and is reported, as in the
  // generators, instead of the signal ending the run without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  partsel::PortableFilter filter;
  for (;;) {
    ssize_t got = read(0, input, sizeof input);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      std::fprintf(stderr, "partsel_portable: cannot read the model: %s\n", std::strerror(errno));
      return 1;
    }
    std::size_t size =
        got == 0 ? partsel::finish_portable(filter, output)
                 : partsel::make_portable(filter, input, static_cast<std::size_t>(got), output);
    if (int failed = partsel::write_all(1, output, size)) {
      std::fprintf(stderr, "partsel_portable: cannot write the model: %s\n", std::strerror(failed));
      return 1;
    }
    if (got > 0) continue;
    if (!partsel::ends_with_end_line(filter)) {
      std::fprintf(stderr,
                   "partsel_portable: the model is cut short: it ends before its End line\n");
      return 1;
    }
    return 0;
  }
}
