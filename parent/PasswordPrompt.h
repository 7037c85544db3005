#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace kelvara::parent {

// A password typed at the terminal, not echoed; from a pipe (a script), one line of it. Nothing
// when the input ended.
std::optional<std::string> askPassword(const char* prompt, std::FILE* in, std::FILE* out);

}  // namespace kelvara::parent
