#pragma once

#include <optional>
#include <string>

namespace kelvara::parent {

// A password typed at the console, not echoed, as UTF-8; from a pipe or a file (a script), one
// line of standard input. Nothing when the input ended.
std::optional<std::string> askConsolePassword(const char* prompt);

}  // namespace kelvara::parent
