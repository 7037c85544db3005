#pragma once

#include <windows.h>

namespace kelvara::platform {

// Registers one of the program's window classes the first time it is asked for; true when the
// class is there.
bool registerWindowClass(const wchar_t* name, WNDPROC procedure, UINT style = 0, HCURSOR cursor = nullptr);

}  // namespace kelvara::platform
