/*
 * Classifies one element of argv at a time: first by its shape, then by a search of the caller's
 * table, then by whether a value is present and wanted. The caller owns the index and the
 * options_done flag, and must set that flag once kEndOfOptions comes back. refusal_of words the
 * three kinds that are errors and gives an empty string for the rest.
 */
#include "apps/command_line.h"

#include <cstring>

namespace partsel {

Argument read_argument(int argc, char** argv, int& i, const OptionSpec* table, int count,
                       bool options_done) {
  Argument argument;
  const char* text = argv[i];
  argument.value = text;
  if (options_done || text[0] != '-' || text[1] == '\0') return argument;
  if (std::strcmp(text, "--") == 0) {
    argument.kind = ArgumentKind::kEndOfOptions;
    return argument;
  }
  const bool long_form = text[1] == '-';
  const char* attached = nullptr;  // a value in the same argument
  if (long_form) {
    // The first = splits the argument, so --picture=a=b.svg carries the value a=b.svg. With
    // "--jobs=", attached points at an empty string, which is not null and so still counts as a
    // value.
    const char* equals = std::strchr(text, '=');
    argument.given = equals != nullptr ? std::string(text, equals) : std::string(text);
    if (equals != nullptr) attached = equals + 1;
  } else {
    argument.given = std::string(text, 2);
    if (text[2] != '\0') attached = text + 2;
  }
  for (int k = 0; k < count; ++k) {
    const OptionSpec& entry = table[k];
    bool named = long_form ? argument.given == entry.name
                           : entry.short_name != 0 && text[1] == entry.short_name;
    if (named) argument.option = k;
  }
  if (argument.option < 0) {
    argument.kind = ArgumentKind::kUnknown;
    argument.given = text;
    return argument;
  }
  const OptionSpec& entry = table[argument.option];
  argument.value = nullptr;
  if (!entry.takes_value) {
    argument.kind = attached == nullptr ? ArgumentKind::kOption
                    : long_form         ? ArgumentKind::kUnwantedValue
                                : ArgumentKind::kUnknown;  // -hq: short flags are not bundled
    if (argument.kind == ArgumentKind::kUnknown) argument.given = text;
    return argument;
  }
  // The next argument is taken whatever it looks like: --jobs --json makes --json the value. Only
  // here does i move; at the end of argv it stays and the value is missing.
  if (attached == nullptr && i + 1 < argc) attached = argv[++i];
  argument.kind = attached == nullptr ? ArgumentKind::kMissingValue : ArgumentKind::kOption;
  argument.value = attached;
  return argument;
}

std::string refusal_of(const Argument& argument) {
  switch (argument.kind) {
    case ArgumentKind::kUnknown:
      return "unknown option " + argument.given;
    case ArgumentKind::kMissingValue:
      return argument.given + " needs a value";
    case ArgumentKind::kUnwantedValue:
      return argument.given + " takes no value";
    case ArgumentKind::kOperand:
    case ArgumentKind::kOption:
    case ArgumentKind::kEndOfOptions:
      break;
  }
  return "";
}

}  // namespace partsel
