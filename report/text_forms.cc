#include "report/text_forms.h"

#include <charconv>
#include <cmath>

namespace partsel {
namespace {

// The length of the UTF-8 sequence that starts at text[i], or 0 when the
// bytes there are not one.
std::size_t utf8_sequence_length(const std::string& text, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  std::size_t length = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
  if (c >= 0xf5 || length == 0 || i + length > text.size()) return 0;
  unsigned char second = static_cast<unsigned char>(text[i + 1]);
  // Overlong forms, surrogates and code points past U+10FFFF are refused.
  if ((c == 0xe0 && second < 0xa0) || (c == 0xed && second > 0x9f) ||
      (c == 0xf0 && second < 0x90) || (c == 0xf4 && second > 0x8f)) {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

std::string json_number(double value) {
  if (!std::isfinite(value)) return "null";
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string json_real(double value) {
  std::string text = json_number(value);
  if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string json_string(const std::string& text) {
  std::string quoted = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = utf8_sequence_length(text, i);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      quoted += static_cast<char>(c);
    } else if (c >= 0x80 && length > 0) {
      quoted.append(text, i, length);
      i += length - 1;
    } else if (c < 0x80) {
      quoted += format_text("\\u%04x", c);  // control bytes
    } else {
      // A byte that is not part of valid UTF-8, as the lone surrogate
      // U+DC80 to U+DCFF that stands for it: UTF-8 cannot encode surrogates,
      // so no other name gives this text.
      quoted += format_text("\\udc%02x", c);
    }
  }
  return quoted + "\"";
}

std::string xml_text(const std::string& text) {
  std::string escaped;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = utf8_sequence_length(text, i);
    if (c == '<')
      escaped += "&lt;";
    else if (c == '>')
      escaped += "&gt;";
    else if (c == '&')
      escaped += "&amp;";
    else if (c >= 0x20 && c < 0x7f)
      escaped += static_cast<char>(c);
    else if (c >= 0x80 && length > 0)
      escaped.append(text, i, length), i += length - 1;
    else
      escaped += '?';
  }
  return escaped;
}

std::string printable_text(const std::string& text) {
  std::string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = c >= 0x80 ? utf8_sequence_length(text, i) : 0;
    if (c >= 0x20 && c < 0x7f) {
      shown += static_cast<char>(c);
    } else if (length > 0) {
      shown.append(text, i, length);
      i += length - 1;
    } else {
      shown += format_text("\\x%02x", c);
    }
  }
  return shown;
}

}  // namespace partsel
