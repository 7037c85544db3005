/*
 * Registers a window class for the running module unless it already has one of that name, in which
 * case the given procedure, style and cursor are ignored.
 */
#include "platform/win32/WindowClass.h"

namespace kelvara::platform {

bool registerWindowClass(const wchar_t* name, WNDPROC procedure, UINT style, HCURSOR cursor) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  if (::GetClassInfoExW(instance, name, &windowClass)) return true;
  windowClass.style = style;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = cursor;
  windowClass.lpszClassName = name;
  return ::RegisterClassExW(&windowClass) != 0;
}

}  // namespace kelvara::platform
