#pragma once

#include <string>
#include <string_view>

namespace kelvara::platform {

// The Win32 API speaks UTF-16; everything above it speaks UTF-8. Invalid input becomes U+FFFD.
std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);

}  // namespace kelvara::platform
