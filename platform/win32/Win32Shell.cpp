#include "platform/win32/Win32Shell.h"

#include "platform/win32/WideText.h"

#include <windows.h>

#include <shellapi.h>

namespace kelvara::platform {

void Win32Shell::openDocument(const std::string& url) {
  ::ShellExecuteW(nullptr, L"open", toWide(url).c_str(), nullptr, nullptr, SW_HIDE);
}

}  // namespace kelvara::platform
