#pragma once

#include <string>
#include <string_view>

namespace kelvara::parent {

// What the help of each command that takes the parent password says of it.
namespace command_help {

inline constexpr const char* kPasswordExits =
    "  Exit status: 0 when the guard took it, 1 when no guard answers, 2 for bad arguments (or no\n"
    "  password given), 3 when the guard refused the password: wrong, or too soon after a wrong one.\n";
inline constexpr const char* kPasswordAsked =
    "  The parent password is asked without echo; from a pipe, one line is read for it.\n";
// The commands that the phone page runs with a paired phone's token.
inline constexpr const char* kTokenTaken =
    "  A paired phone's token (see kelvara pair) is taken in place of the password.\n";
inline constexpr const char* kReadExits =
    "  Exit status: 0 when the guard answered, 1 when no guard answers, 2 for bad arguments.\n";

}  // namespace command_help

// A command's line in kelvara's help and its own --help.
struct CommandHelp {
  const char* name;
  const char* summary;
  std::string usage;
};

// The help of a command that kelvara has on every system, the same wherever it runs: history,
// give, refuse, plan, exempt, limit, pause, resume, password. (Status says how it reaches the
// guard, and each system's command has its own.) Any other name is a fault of the caller's.
const CommandHelp& commandHelp(std::string_view name);

}  // namespace kelvara::parent
