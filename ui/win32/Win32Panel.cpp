/*
 * Creates the page window hidden, as WS_VISIBLE is absent; WS_EX_CONTROLPARENT lets dialog-style
 * Tab navigation enter its children.
 */
#include "ui/win32/Win32Panel.h"

namespace kelvara::win32 {

namespace {

constexpr const wchar_t* kClassName = L"KelvaraPanel";

}  // namespace

Win32Panel::Win32Panel(HWND parent, const Win32Surface& surface) : Win32DrawnWindow(&surface) {
  createOwn(kClassName, 0, WS_CHILD | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, parent);
}

}  // namespace kelvara::win32
