#pragma once

#include <cstdio>
#include <iosfwd>
#include <optional>
#include <string>

namespace kelvara::parent {

// A password typed at the terminal, not echoed; from a pipe (a script), one line of it. Nothing
// when the input ended.
std::optional<std::string> askPassword(const char* prompt, std::FILE* in, std::FILE* out);

// The parent password for a command that changes the day; nothing, said on err, when none came.
std::optional<std::string> askParentPassword(std::FILE* in, std::FILE* prompts, std::ostream& err);

}  // namespace kelvara::parent
