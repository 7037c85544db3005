/*
 * Shows a rounded top-level plate under an anchor window and stacks its items in one column.
 * popup() places the plate and the items before showing it, so it appears at the anchor's current
 * position and scale. Losing the activation or pressing Escape hides it. It paints the same plain
 * colour for itself and, through paintBehind, for the controls lying on it.
 */
#include "ui/win32/Win32Popup.h"

#include "ui/win32/Win32Canvas.h"
#include "ui/win32/Win32Theme.h"

namespace kelvara::win32 {

namespace {

constexpr const wchar_t* kClassName = L"KelvaraPopup";
constexpr int kRadius = 14;
// Room above and beside the items; what the items leave at the bottom stays empty.
constexpr int kPadTop = 2;
constexpr int kPadSide = 4;
constexpr ULONGLONG kSameClick = 500;

}  // namespace

Win32Popup::Win32Popup(HWND owner, HWND anchor, Win32Theme& theme, int height, int itemHeight, int offset)
    : Win32DrawnWindow(nullptr),
      anchor_(anchor),
      theme_(theme),
      height_(height),
      itemHeight_(itemHeight),
      offset_(offset) {
  createOwn(kClassName, CS_DROPSHADOW, WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, owner);
}

void Win32Popup::popup() {
  // The press that closed the plate also leads to this call when the anchor is a button. Closed at
  // tick 10000 and called at 10120, the difference of 120 is below 500 and the plate stays shut; a
  // call at 10600 opens it. The stamp is cleared either way, so the next call is not held back.
  if (closedByAnchorAt_ != 0 && ::GetTickCount64() - closedByAnchorAt_ < kSameClick) {
    closedByAnchorAt_ = 0;
    return;
  }
  closedByAnchorAt_ = 0;
  place();
  ::ShowWindow(handle(), SW_SHOW);
  ::SetForegroundWindow(handle());
}

void Win32Popup::close() {
  if (visible()) ::ShowWindow(handle(), SW_HIDE);
}

void Win32Popup::setWidth(int width) {
  width_ = width;
  // While hidden, only the number is stored; popup() applies it.
  if (visible()) place();
}

void Win32Popup::place() {
  RECT anchor{};
  ::GetWindowRect(anchor_, &anchor);
  const int width = theme_.px(width_);
  const int height = theme_.px(height_);
  ::SetWindowPos(handle(), HWND_TOPMOST, anchor.left, anchor.bottom + theme_.px(offset_), width, height,
                 SWP_NOACTIVATE);
  // The region call takes the ellipse's full width and height, so the radius is doubled: 14 units
  // at 144 DPI give 21 pixels and a diameter of 42. The extra pixel in the size makes up for the
  // region leaving out its right and bottom edges. Windows owns the region once it is set.
  const int diameter = theme_.px(kRadius) * 2;
  ::SetWindowRgn(handle(), ::CreateRoundRectRgn(0, 0, width + 1, height + 1, diameter, diameter), TRUE);
  placeItems();
}

void Win32Popup::placeItems() {
  int top = theme_.px(kPadTop);
  const int left = theme_.px(kPadSide);
  RECT client{};
  ::GetClientRect(handle(), &client);
  for (Win32Window* item : items_) {
    // Items touch without gaps. With an item height of 30 at 96 DPI, the first spans 2 to 32 and
    // the second 32 to 62.
    const int bottom = top + theme_.px(itemHeight_);
    item->setBounds({left, top, client.right - left, bottom});
    top = bottom;
  }
}

void Win32Popup::paintBehind(HDC dc, HWND, const RECT& area) const {
  Win32Canvas(dc, area).fill(area, colours::kMain);
}

bool Win32Popup::handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (Win32DrawnWindow::handleMessage(message, wParam, lParam, result)) return true;
  switch (message) {
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) return false;
      // The button as the press being handled found it: by now a quick click may be over.
      if ((::GetKeyState(VK_LBUTTON) & 0x8000) != 0) {
        POINT cursor{};
        RECT anchor{};
        ::GetCursorPos(&cursor);
        ::GetWindowRect(anchor_, &anchor);
        // Only a press on the anchor is stamped; after a click elsewhere the anchor opens the
        // plate at once.
        if (::PtInRect(&anchor, cursor)) closedByAnchorAt_ = ::GetTickCount64();
      }
      close();
      return false;
    case WM_KEYDOWN:
      if (wParam != VK_ESCAPE) return false;
      close();
      return true;
    case WM_MOUSEACTIVATE:
      result = MA_ACTIVATE;
      return true;
    default:
      return false;
  }
}

void Win32Popup::paint(Win32Canvas& canvas) {
  canvas.fill(canvas.bounds(), colours::kMain);
}

}  // namespace kelvara::win32
