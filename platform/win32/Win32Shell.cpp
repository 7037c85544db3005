#include "platform/win32/Win32Shell.h"

#include "platform/win32/WideText.h"

#include <windows.h>

#include <shellapi.h>

namespace kelvara::platform {

bool Win32Shell::openDocument(const std::string& url) {
  // Hidden, a browser that opens the page would show nothing; values up to 32 are errors.
  const HINSTANCE result =
      ::ShellExecuteW(nullptr, L"open", toWide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace kelvara::platform
