#pragma once

#include <filesystem>
#include <string>

namespace kelvara::platform {

// Paths are UTF-8 text throughout; a std::filesystem::path made from a plain string would read it
// in the Windows ANSI code page instead.
inline std::filesystem::path utf8Path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace kelvara::platform
