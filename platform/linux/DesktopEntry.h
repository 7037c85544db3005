#pragma once

#include <optional>
#include <string>

namespace kelvara::platform {

// Desktop entries (freedesktop.org Desktop Entry format) that start one program: the program's
// path is the first argument of Exec, quoted by the format's rules.
namespace desktop_entry {

// The entry that starts programPath with no arguments; nullopt when the path cannot be written
// into an entry (not UTF-8, or control characters other than tab, newline and carriage return).
std::optional<std::string> forProgram(const std::string& programPath);

// The program that an entry's Exec starts; nullopt when the text has no [Desktop Entry] group or
// no Exec there whose first argument can be read.
std::optional<std::string> programOf(const std::string& entryText);

// The Exec form of one argument: quoted, with the quoting and the string escapes applied.
std::string execArgument(const std::string& argument);

}  // namespace desktop_entry
}  // namespace kelvara::platform
