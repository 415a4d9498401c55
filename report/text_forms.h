// The forms text takes in the reports: numbers and strings in JSON, text in
// SVG, names in one-line messages, and printf-style formatting into a
// string.
#pragma once

#include <cstdio>
#include <string>

namespace partsel {

template <typename... Values>
std::string format_text(const char* pattern, Values... values) {
  char text[512];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

// The shortest text that reads back as the same double; null where the
// value is not finite.
std::string json_number(double value);

// json_number written as a real in every case: a whole value gets ".0"
// (0.0, 373.0), so that a reader types a field the same whatever its value.
std::string json_real(double value);

// A JSON string that keeps every byte of `text`: quotes and backslashes
// escaped, control bytes as \u00NN, valid UTF-8 kept, and every other byte
// NN as \udcNN (the lone surrogate that stands for it, as Python's
// os.fsdecode has it, so os.fsencode gives the bytes back).
std::string json_string(const std::string& text);

// Text for an SVG element: markup characters escaped, control bytes and
// bytes that are not UTF-8 shown as '?'.
std::string xml_text(const std::string& text);

// Text for a one-line message: control bytes and bytes that are not part of
// valid UTF-8 written as \xNN, everything else kept.
std::string printable_text(const std::string& text);

}  // namespace partsel
