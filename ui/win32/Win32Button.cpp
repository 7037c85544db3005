/*
 * Turns mouse and keyboard messages into a hover state, a pressed state and clicks, and draws the
 * button from these states. A press captures the mouse, and the release counts as a click only if
 * it falls inside. Mouse, keyboard and callers all go through click(), which does nothing while
 * the button or its parent is disabled. State changes only invalidate the window; the drawing
 * follows in paint().
 */
#include "ui/win32/Win32Button.h"

#include "platform/win32/WideText.h"
#include "ui/win32/Win32Canvas.h"
#include "ui/win32/Win32Theme.h"

#include <windowsx.h>

#include <algorithm>

namespace kelvara::win32 {

namespace {

constexpr const wchar_t* kClassName = L"KelvaraButton";

// A colour with zero alpha is not drawn, so 0 stands for no fill or no border.
struct Colours {
  Argb fill;
  Argb border;
  Argb text;
};

}  // namespace

Win32Button::Win32Button(HWND parent, const Win32Surface& surface, Win32Theme& theme, const std::string& text,
                         ButtonLook look, int size)
    : Win32DrawnWindow(&surface),
      theme_(theme),
      text_(text),
      wideText_(platform::toWide(text)),
      look_(look),
      size_(size) {
  // Runs after the members are set, as takesFocus() reads look_ and the caption comes from
  // wideText_.
  createOwn(kClassName, 0, WS_CHILD | WS_VISIBLE | (takesFocus() ? WS_TABSTOP : 0), 0, parent,
            wideText_.c_str());
}

void Win32Button::setText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  wideText_ = platform::toWide(text);
  if (handle() != nullptr) ::SetWindowTextW(handle(), wideText_.c_str());
  invalidate();
}

// Tells the button's own state only; usable() also looks at the parent.
bool Win32Button::enabled() const {
  return handle() != nullptr && ::IsWindowEnabled(handle());
}

void Win32Button::setEnabled(bool enabled) {
  if (handle() == nullptr) return;
  ::EnableWindow(handle(), enabled ? TRUE : FALSE);
  invalidate();
}

int Win32Button::preferredWidth(int height) const {
  const HDC dc = ::GetDC(handle());
  // A DC from GetDC starts with the system font, so the button's font must be selected before
  // measuring.
  const HGDIOBJ previous = ::SelectObject(dc, theme_.font(size_));
  SIZE extent{};
  ::GetTextExtentPoint32W(dc, wideText_.c_str(), static_cast<int>(wideText_.size()), &extent);
  ::SelectObject(dc, previous);
  ::ReleaseDC(handle(), dc);
  // If px(12) is 12, a text 50 wide at height 30 gives 62, while one 8 wide gives 20 and is raised
  // to 30.
  return std::max(static_cast<int>(extent.cx) + theme_.px(12), height);
}

void Win32Button::click() {
  if (usable()) raise(onClick_);
}

bool Win32Button::usable() const {
  // A button inside a disabled field is as disabled as the field.
  const HWND parent = ::GetParent(handle());
  return enabled() && (parent == nullptr || ::IsWindowEnabled(parent));
}

bool Win32Button::cursorInside(LPARAM lParam) const {
  RECT client{};
  ::GetClientRect(handle(), &client);
  // These macros keep the sign: while the mouse is captured, a point left of or above the button
  // has negative coordinates.
  const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  return ::PtInRect(&client, point) != FALSE;
}

void Win32Button::setHover(bool hover) {
  if (hover == hover_) return;
  hover_ = hover;
  // Windows reports the mouse leaving once per request, so each entry asks again.
  if (hover) trackMouseLeave();
  invalidate();
}

bool Win32Button::handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (Win32DrawnWindow::handleMessage(message, wParam, lParam, result)) return true;
  switch (message) {
    case WM_SETCURSOR:
      ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
      // TRUE ends the handling here, so the class cursor does not replace the hand.
      result = TRUE;
      return true;
    case WM_LBUTTONDOWN:
    // The second press of a quick pair may arrive as a double-click; treated as a press, it gives
    // a click of its own.
    case WM_LBUTTONDBLCLK:
      if (takesFocus()) ::SetFocus(handle());
      // The capture brings the release here even if the mouse has left the button by then.
      pressed_ = true;
      ::SetCapture(handle());
      invalidate();
      return true;
    case WM_MOUSEMOVE:
      // Under capture this also runs outside the button, so dragging off it shows it released and
      // dragging back shows it pressed.
      setHover(cursorInside(lParam));
      return true;
    case WM_MOUSELEAVE:
      hover_ = false;
      invalidate();
      return true;
    case WM_LBUTTONUP: {
      // Kept in a local, since pressed_ is cleared here and again by the WM_CAPTURECHANGED that
      // ReleaseCapture sends.
      const bool wasPressed = pressed_;
      pressed_ = false;
      if (::GetCapture() == handle()) ::ReleaseCapture();
      invalidate();
      // The handler comes last, when the capture is gone, so one that opens a box does not leave
      // the mouse captured.
      if (wasPressed && cursorInside(lParam)) click();
      return true;
    }
    // Losing the capture to another window ends the press without a click.
    case WM_CAPTURECHANGED:
      pressed_ = false;
      invalidate();
      return true;
    case WM_GETDLGCODE:
      result = wantsEnter(lParam);
      return true;
    case WM_KEYUP:
      // Acting on the release gives one click however long the key is held, as only WM_KEYDOWN
      // repeats.
      if (wParam != VK_SPACE && wParam != VK_RETURN) return false;
      click();
      return true;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
      // These change how the button looks; false leaves the default handling in place.
      invalidate();
      return false;
    default:
      return false;
  }
}

void Win32Button::paint(Win32Canvas& canvas) {
  RECT area = canvas.bounds();
  const bool active = usable();
  const bool down = pressed_ && hover_;
  const int radius = theme_.px(look_ == ButtonLook::Embedded ? 9 : look_ == ButtonLook::Primary ? 12 : 10);
  Colours colours{};
  switch (look_) {
    case ButtonLook::Primary: {
      const Argb edge = !active                    ? withAlpha(colours::kSecondary, 30)
                        : ::GetFocus() == handle() ? colours::kLight
                                                   : colours::kMainDark;
      // The bottom edge is the button's shadow; pressed, the button sinks onto it.
      if (down) area.top += theme_.px(2);
      // The whole area is filled with the edge colour and a shorter face is drawn over it. For a
      // height of 40 at one pixel per unit, the face is 37 high both ways: 3 rows of edge show
      // below it normally, and pressed it starts 2 lower and leaves 1.
      canvas.roundRect(area, theme_.px(12), edge);
      area.bottom -= theme_.px(down ? 1 : 3);
      colours = {!active  ? withAlpha(colours::kSecondary, 40)
                 : down   ? colours::kMainDark
                 : hover_ ? colours::kMainHover
                          : colours::kMain,
                 0, active ? colours::kWhite : withAlpha(colours::kSecondary, 130)};
      break;
    }
    case ButtonLook::Outline:
      colours = {down     ? colours::kPale
                 : hover_ ? colours::kWhite
                          : withAlpha(colours::kWhite, 170),
                 withAlpha(colours::kMain, down     ? 255
                                           : hover_ ? 150
                                                    : 70),
                 colours::kMain};
      break;
    case ButtonLook::Embedded:
      colours = {down     ? colours::kLight
                 : hover_ ? colours::kPaleHover
                          : colours::kPale,
                 withAlpha(colours::kMain, down     ? 255
                                           : hover_ ? 140
                                                    : 70),
                 colours::kMain};
      break;
    case ButtonLook::Arrow:
      colours = {!active  ? 0
                 : down   ? withAlpha(colours::kLight, 200)
                 : hover_ ? withAlpha(colours::kLight, 110)
                          : 0,
                 0, active ? colours::kMain : withAlpha(colours::kSecondary, 80)};
      break;
    case ButtonLook::ListItem:
      // The pressed fill is black at alpha 40 of 255. The resting text is blended with kMain here,
      // because Win32Canvas::text would blend a translucent colour with kSky.
      colours = {down     ? 0x28000000
                 : hover_ ? withAlpha(colours::kWhite, 36)
                          : 0,
                 0, down || hover_ ? colours::kWhite : blend(colours::kBudgetItem, colours::kMain)};
      break;
  }
  const int borderWidth = look_ == ButtonLook::Embedded ? theme_.px(1) : theme_.px(2);
  canvas.roundRect(area, radius, colours.fill, colours.border, borderWidth);
  const HFONT font = theme_.font(size_);
  if (look_ == ButtonLook::Arrow)
    canvas.upsideDownText(wideText_, area, font, colours.text);
  else
    canvas.text(wideText_, area, font, colours.text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

}  // namespace kelvara::win32
