#pragma once

#include <windows.h>

#include <string>

namespace kelvara::platform {

// What the system says of an error code, in UTF-8, without its line end; "error N" when it says
// nothing.
std::string systemErrorText(DWORD error);

}  // namespace kelvara::platform
