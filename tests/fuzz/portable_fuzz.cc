// Fuzz target for the portable rewrite: the first byte chooses how the rest,
// the text, is cut into chunks. The rewrite must give the text that a plain
// reading of its rules gives, whatever the chunks (whole, byte by byte, or
// the chosen sizes); its output must be its own fixed point; and it must
// know whether the text ends with the End line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lp_writer/portable_text.h"

namespace {

using namespace partsel;

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
bool is_operator(char c) { return c == '+' || c == '-' || c == '='; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The rules read plainly, over the whole text at once.
std::string plain_portable(std::string_view text) {
  std::string out;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c == '+' || c == '-') {
      std::size_t start = i;
      while (start > 0 && !is_space(text[start - 1]) && !is_operator(text[start - 1])) --start;
      bool name = start < i && is_letter(text[start]) && (start == 0 || is_space(text[start - 1]));
      if (name) out += ' ';
    }
    if (c == '=' && i + 1 < n && text[i + 1] == '<' && (i == 0 || is_space(text[i - 1])) &&
        (i + 2 == n || is_space(text[i + 2]))) {
      out += "<=";
      ++i;
      continue;
    }
    out += c;
  }
  return out;
}

struct Converted {
  std::string text;
  bool complete;
};

Converted portable_in_chunks(std::string_view text, const std::vector<std::size_t>& sizes) {
  PortableFilter filter;
  Converted converted;
  std::vector<char> out;
  std::size_t at = 0;
  for (std::size_t k = 0; at < text.size(); ++k) {
    std::size_t size = std::min(sizes[k % sizes.size()], text.size() - at);
    out.resize(2 * size + 1);
    converted.text.append(out.data(), make_portable(filter, text.data() + at, size, out.data()));
    at += size;
  }
  out.resize(2);
  converted.text.append(out.data(), finish_portable(filter, out.data()));
  converted.complete = ends_with_end_line(filter);
  return converted;
}

void check(bool condition, const char* what, std::string_view text) {
  if (condition) return;
  std::fprintf(stderr, "portable_fuzz: %s, for a text of %zu bytes\n", what, text.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::size_t> chosen;
  for (std::uint8_t b = data[0], k = 0; k < 4; ++k) chosen.push_back(1 + (b >> (2 * k) & 3) * 5);

  const std::string expected = plain_portable(text);
  const bool complete =
      (text.size() >= 5 && text.substr(text.size() - 5) == "\nEnd\n") || text == "End\n";
  for (const auto& sizes :
       {std::vector<std::size_t>{text.size() + 1}, std::vector<std::size_t>{1}, chosen}) {
    Converted converted = portable_in_chunks(text, sizes);
    check(converted.text == expected, "the rewrite is not the rules' text", text);
    check(converted.complete == complete, "the End line is misjudged", text);
  }
  check(portable_in_chunks(expected, chosen).text == expected, "the output is no fixed point",
        text);
  return 0;
}
