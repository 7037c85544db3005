/*
 * Draws the picture into a bitmap that stays selected in a memory DC, from which paintBehind()
 * copies. render() must run again after the window's size changes; before its first run nothing is
 * painted.
 */
#include "ui/win32/Win32Backdrop.h"

#include <algorithm>

namespace kelvara::win32 {

Win32Backdrop::Win32Backdrop(const wchar_t* resourceName, Argb base) : picture_(resourceName), base_(base) {}

Win32Backdrop::~Win32Backdrop() {
  release();
}

void Win32Backdrop::render(HWND owner) {
  release();
  owner_ = owner;
  RECT client{};
  ::GetClientRect(owner, &client);
  const HDC screen = ::GetDC(owner);
  dc_ = ::CreateCompatibleDC(screen);
  // Made from the window's DC, as a new memory DC would give a monochrome bitmap. An empty client
  // area still gets one pixel.
  bitmap_ = ::CreateCompatibleBitmap(screen, std::max(1L, client.right), std::max(1L, client.bottom));
  ::ReleaseDC(owner, screen);
  previous_ = ::SelectObject(dc_, bitmap_);
  const HBRUSH brush = ::CreateSolidBrush(colorRef(base_));
  ::FillRect(dc_, &client, brush);
  ::DeleteObject(brush);
  picture_.draw(dc_, client);
}

void Win32Backdrop::paintBehind(HDC dc, HWND control, const RECT& area) const {
  if (dc_ == nullptr) return;
  // For a control at (20, 100) in the owner, an area starting at (5, 0) is copied from (25, 100).
  POINT origin{0, 0};
  ::MapWindowPoints(control, owner_, &origin, 1);
  ::BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, dc_, area.left + origin.x,
           area.top + origin.y, SRCCOPY);
}

void Win32Backdrop::release() {
  if (dc_ == nullptr) return;
  ::SelectObject(dc_, previous_);
  ::DeleteObject(bitmap_);
  ::DeleteDC(dc_);
  dc_ = nullptr;
  bitmap_ = nullptr;
}

}  // namespace kelvara::win32
