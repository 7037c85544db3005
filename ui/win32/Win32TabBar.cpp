/*
 * Draws a row of equal tabs and turns mouse input into a selection. tabRect() is the one source of
 * the geometry: paint() draws from it and tabAt() searches it, so what is seen and what is hit
 * agree. A press goes through setActiveTab(), which repaints and then calls the change handler;
 * moves only update the hover state.
 */
#include "ui/win32/Win32TabBar.h"

#include "platform/win32/WideText.h"
#include "ui/win32/Win32Canvas.h"
#include "ui/win32/Win32Theme.h"

#include <windowsx.h>

namespace kelvara::win32 {

namespace {

constexpr const wchar_t* kClassName = L"KelvaraTabBar";
constexpr int kIndicator = 3;
// The window's rounded corners.
constexpr int kCornerRadius = 16;

}  // namespace

Win32TabBar::Win32TabBar(HWND parent, const Win32Surface& surface, Win32Theme& theme,
                         const std::vector<std::string>& texts, int size)
    : Win32DrawnWindow(&surface), theme_(theme), size_(size) {
  for (const std::string& text : texts)
    texts_.push_back(platform::toWide(text));
  createOwn(kClassName, 0, WS_CHILD | WS_VISIBLE, 0, parent);
}

void Win32TabBar::setActiveTab(int index) {
  // An index outside the tabs is ignored without calling the handler.
  if (index < 0 || index >= static_cast<int>(texts_.size())) return;
  active_ = index;
  invalidate();
  // Also when unchanged: the first selection shows the first page.
  raise(onChange_);
}

int Win32TabBar::tabAt(int x) const {
  for (int i = 0; i < static_cast<int>(texts_.size()); ++i) {
    const RECT area = tabRect(i);
    // The right edge belongs to the next tab, so no x matches two tabs.
    if (x >= area.left && x < area.right) return i;
  }
  return -1;
}

RECT Win32TabBar::tabRect(int index) const {
  RECT client{};
  ::GetClientRect(handle(), &client);
  const int count = static_cast<int>(texts_.size());
  // Multiplying before dividing spreads the remainder and leaves no gaps: 400 pixels and three
  // tabs give 0 to 133, 133 to 266 and 266 to 400.
  return {client.right * index / count, 0, client.right * (index + 1) / count, client.bottom};
}

void Win32TabBar::setHover(int index) {
  if (index == hover_) return;
  // Windows drops a leave request once it has sent WM_MOUSELEAVE, so a new one is needed whenever
  // the mouse comes in from outside, but not when it moves between tabs.
  if (hover_ < 0) trackMouseLeave();
  hover_ = index;
  invalidate();
}

bool Win32TabBar::handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (Win32DrawnWindow::handleMessage(message, wParam, lParam, result)) return true;
  switch (message) {
    case WM_LBUTTONDOWN: {
      const int index = tabAt(GET_X_LPARAM(lParam));
      // Pressing the active tab does nothing, unlike a direct setActiveTab() call with the same
      // index, which calls the handler again.
      if (index >= 0 && index != active_) setActiveTab(index);
      return true;
    }
    case WM_MOUSEMOVE:
      setHover(tabAt(GET_X_LPARAM(lParam)));
      return true;
    case WM_MOUSELEAVE:
      hover_ = -1;
      invalidate();
      return true;
    default:
      return false;
  }
}

void Win32TabBar::paint(Win32Canvas& canvas) {
  const int count = static_cast<int>(texts_.size());
  for (int i = 0; i < count; ++i) {
    RECT area = tabRect(i);
    const bool active = i == active_;
    if (active || i == hover_) {
      // The outer tabs follow the window's rounded bottom corners.
      const unsigned corner = i == 0 ? kBottomLeft : i == count - 1 ? kBottomRight : 0u;
      // Both fills are translucent white, so the picture behind shows through: alpha 0xE1 is about
      // 88 percent for the active tab, 0x78 about 47 percent for a hovered one.
      canvas.roundRect(area, theme_.px(kCornerRadius), active ? 0xE1FFFFFF : 0x78FFFFFF, 0, 0,
                       BorderStyle::Solid, corner);
      RECT indicator = area;
      indicator.bottom = indicator.top + theme_.px(kIndicator);
      canvas.fill(indicator, active ? colours::kMain : 0x3C00609B);
    }
    // Done for every tab, with or without a strip, so that captions don't jump when the hover
    // changes.
    area.top += theme_.px(kIndicator);
    canvas.text(texts_[static_cast<std::size_t>(i)], area, theme_.font(size_, active), colours::kMain,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
}

}  // namespace kelvara::win32
