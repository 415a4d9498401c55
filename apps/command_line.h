// Reading a command line against a table of options, in the forms people
// type: --name VALUE, --name=VALUE, -x VALUE and -xVALUE; flags take no
// value; "--" ends the options.
#pragma once

#include <string>

namespace partsel {

struct OptionSpec {
  const char* name;  // "--jobs"
  char short_name;   // 'j', or 0 for none
  bool takes_value;
};

enum class ArgumentKind {
  kOperand,       // not an option (a lone "-" included)
  kOption,        // option `option` of the table, with `value` when it takes one
  kEndOfOptions,  // "--": every later argument is an operand
  kUnknown,       // no option of the table
  kMissingValue,  // an option that takes a value, without one (an empty one is a value)
  kUnwantedValue  // a flag given a value (--json=1)
};

struct Argument {
  ArgumentKind kind = ArgumentKind::kOperand;
  int option = -1;              // the option's index in the table
  const char* value = nullptr;  // its value, or the operand
  std::string given;            // the option as given ("--jobs", "-j"), for messages
};

// Reads argv[i]; a value in the next argument moves `i` past it. After
// options_done every argument is an operand.
Argument read_argument(int argc, char** argv, int& i, const OptionSpec* table, int count,
                       bool options_done);

// Why a read argument is refused ("unknown option --x", "--x needs a
// value", "--x takes no value"), or "" for an option, an operand or "--".
std::string refusal_of(const Argument& argument);

}  // namespace partsel
