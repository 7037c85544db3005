#include "ui/win32/Win32Panel.h"

#include "ui/win32/Win32Canvas.h"

namespace kelvara::win32 {

namespace {

constexpr const wchar_t* kClassName = L"KelvaraPanel";

}  // namespace

Win32Panel::Win32Panel(HWND parent, const Win32Surface& surface) : surface_(surface) {
  createOwn(kClassName, 0, WS_CHILD | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, parent);
}

bool Win32Panel::handleMessage(UINT message, WPARAM, LPARAM, LRESULT& result) {
  switch (message) {
    case WM_PAINT: {
      Win32Canvas canvas(handle());
      canvas.paintBehind(surface_);
      return true;
    }
    case WM_ERASEBKGND:
      result = 1;
      return true;
    default:
      return false;
  }
}

}  // namespace kelvara::win32
