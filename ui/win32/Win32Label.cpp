/*
 * Shows a text or, once one is set, a picture, over the surface behind the window. The text is
 * held twice, as given for callers and wide for drawing, so both strings must change together.
 * textArea() works out where a text will appear by repeating the alignment in look_.format, and
 * setText() relies on it to redraw only what changes.
 */
#include "ui/win32/Win32Label.h"

#include "platform/win32/WideText.h"
#include "ui/win32/Win32Canvas.h"
#include "ui/win32/Win32Picture.h"

namespace kelvara::win32 {

namespace {

constexpr const wchar_t* kClassName = L"KelvaraLabel";

}  // namespace

Win32Label::Win32Label(HWND parent, const Win32Surface& surface, Win32Theme& theme, const std::string& text,
                       LabelLook look)
    : Win32DrawnWindow(&surface), theme_(theme), text_(text), wideText_(platform::toWide(text)), look_(look) {
  createOwn(kClassName, CS_DBLCLKS, WS_CHILD | WS_VISIBLE, 0, parent);
}

void Win32Label::setPicture(const Win32Picture* picture, int width, int height) {
  picture_ = picture;
  pictureSize_ = {width, height};
  invalidate();
}

void Win32Label::setText(const std::string& text) {
  if (text == text_) return;
  std::wstring wide = platform::toWide(text);
  // A picture hides the text, and without a window nothing can be measured, so no smaller area is
  // worked out here.
  if (picture_ != nullptr || handle() == nullptr) {
    text_ = text;
    wideText_ = std::move(wide);
    invalidate();
    return;
  }
  // The countdown changes every second: only where the old text was and the new one will be is
  // drawn again, not the whole label with the picture behind it.
  RECT area = textArea(wideText_);
  const RECT next = textArea(wide);
  ::UnionRect(&area, &area, &next);
  text_ = text;
  wideText_ = std::move(wide);
  ::InvalidateRect(handle(), &area, FALSE);
}

RECT Win32Label::textArea(const std::wstring& text) const {
  RECT client{};
  ::GetClientRect(handle(), &client);
  const HDC dc = ::GetDC(handle());
  const HGDIOBJ previousFont = ::SelectObject(dc, theme_.font(look_.size, look_.bold));
  // DT_CALCRECT draws nothing and only sets the size, with the client width as the limit for
  // wrapping. It does not align the result, so the position is worked out below.
  RECT measured = client;
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured,
              look_.format | DT_NOPREFIX | DT_CALCRECT);
  ::SelectObject(dc, previousFont);
  ::ReleaseDC(handle(), dc);
  const LONG width = measured.right - measured.left;
  const LONG height = measured.bottom - measured.top;
  RECT area = client;
  // In a client area 330 wide, a centred text of 130 starts at (330 - 130) / 2 = 100 and ends at
  // 230.
  if ((look_.format & DT_CENTER) != 0) {
    area.left = (client.right - width) / 2;
  } else if ((look_.format & DT_RIGHT) != 0) {
    area.left = client.right - width;
  }
  area.right = area.left + width;
  if ((look_.format & DT_VCENTER) != 0) {
    area.top = (client.bottom - height) / 2;
  } else if ((look_.format & DT_BOTTOM) != 0) {
    area.top = client.bottom - height;
  }
  area.bottom = area.top + height;
  // Glyphs may reach a little past the measured box, which holds the font's whole line height.
  const int overhang = theme_.px(2);
  ::InflateRect(&area, overhang, overhang);
  ::IntersectRect(&area, &area, &client);
  return area;
}

bool Win32Label::handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (Win32DrawnWindow::handleMessage(message, wParam, lParam, result)) return true;
  switch (message) {
    case WM_SETCURSOR:
      if (!look_.handCursor) return false;
      ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
      result = TRUE;
      return true;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      raise(onMouseDown_);
      return true;
    // With CS_DBLCLKS the second press arrives as this message instead of WM_LBUTTONDOWN, so a
    // double click raises one of each handler.
    case WM_LBUTTONDBLCLK:
      raise(onDblClick_);
      return true;
    default:
      return false;
  }
}

void Win32Label::paint(Win32Canvas& canvas) {
  const RECT& bounds = canvas.bounds();
  if (picture_ != nullptr) {
    // The size is scaled at each paint, so a new DPI needs no new setPicture().
    const int width = theme_.px(pictureSize_.cx);
    const int height = theme_.px(pictureSize_.cy);
    const int left = (bounds.right - width) / 2;
    const int top = (bounds.bottom - height) / 2;
    picture_->draw(canvas.dc(), {left, top, left + width, top + height});
    return;
  }
  canvas.text(wideText_, bounds, theme_.font(look_.size, look_.bold), look_.colour, look_.format);
}

}  // namespace kelvara::win32
