/*
 * Draws shapes with GDI+ and ordinary text with GDI into a memory DC. A canvas made for a window
 * opens the paint cycle and draws into a bitmap, which the destructor copies to the screen before
 * ending the cycle; it must therefore be destroyed before WM_PAINT handling returns. A canvas made
 * from a DC draws there directly and frees nothing. Nothing clears the bitmap first, so the
 * background has to be painted before the rest.
 */
#include "ui/win32/Win32Canvas.h"

#include "ui/win32/Win32Surface.h"

#include <objidl.h>

#include <gdiplus.h>

#include <algorithm>

namespace kelvara::win32 {

namespace {

// Both types hold alpha, red, green and blue in the same order, so a cast is enough.
Gdiplus::Color gdiplusColour(Argb colour) {
  return Gdiplus::Color(static_cast<Gdiplus::ARGB>(colour));
}

void addRoundRect(Gdiplus::GraphicsPath& path, Gdiplus::RectF area, float radius, unsigned corners) {
  // Arcs larger than half a side would overlap: in an area 20 high, a radius of 12 becomes 10.
  radius = std::min({radius, area.Width / 2, area.Height / 2});
  // A negative radius is possible, as roundRect() subtracts the border's inset: 0 - 1 gives -1 and
  // a plain rectangle.
  if (radius <= 0 || corners == 0) {
    path.AddRectangle(area);
    return;
  }
  const float diameter = radius * 2;
  const float left = area.X;
  const float top = area.Y;
  const float right = area.GetRight();
  const float bottom = area.GetBottom();
  // Clockwise from the top left; a square corner is a point.
  auto corner = [&](unsigned which, float x, float y, float arcX, float arcY, float startAngle) {
    // GDI+ joins each piece to the end of the one before, so the straight edges appear without
    // being added.
    if ((corners & which) != 0)
      path.AddArc(arcX, arcY, diameter, diameter, startAngle, 90);
    else
      path.AddLine(x, y, x, y);
  };
  // Angles run clockwise from the right, so 180 starts at the left end of the arc and 90 degrees
  // lead to its top.
  corner(kTopLeft, left, top, left, top, 180);
  corner(kTopRight, right, top, right - diameter, top, 270);
  corner(kBottomRight, right, bottom, right - diameter, bottom - diameter, 0);
  corner(kBottomLeft, left, bottom, left, bottom - diameter, 90);
  // Draws the left edge back to the start and lets the pen join the ends.
  path.CloseFigure();
}

}  // namespace

Win32Canvas::Win32Canvas(HWND window) : window_(window) {
  target_ = ::BeginPaint(window, &paint_);
  ::GetClientRect(window, &bounds_);
  memory_ = ::CreateCompatibleDC(target_);
  // A window with an empty client area still gets a bitmap of one pixel.
  bitmap_ = ::CreateCompatibleBitmap(target_, std::max(1L, bounds_.right), std::max(1L, bounds_.bottom));
  previousBitmap_ = ::SelectObject(memory_, bitmap_);
  ::SetBkMode(memory_, TRANSPARENT);
  // Only what was invalidated is drawn and copied: a new countdown text is a small part of its label.
  ::IntersectClipRect(memory_, paint_.rcPaint.left, paint_.rcPaint.top, paint_.rcPaint.right,
                      paint_.rcPaint.bottom);
}

// The DC stays the caller's, with its own clip region and background mode.
Win32Canvas::Win32Canvas(HDC dc, const RECT& bounds) : memory_(dc), bounds_(bounds) {}

Win32Canvas::~Win32Canvas() {
  if (window_ == nullptr) return;
  // Copies just the invalidated part; the rest of the screen stays as it was.
  const RECT& area = paint_.rcPaint;
  ::BitBlt(target_, area.left, area.top, area.right - area.left, area.bottom - area.top, memory_, area.left,
           area.top, SRCCOPY);
  ::SelectObject(memory_, previousBitmap_);
  ::DeleteObject(bitmap_);
  ::DeleteDC(memory_);
  ::EndPaint(window_, &paint_);
}

void Win32Canvas::paintBehind(const Win32Surface& surface) {
  surface.paintBehind(memory_, window_, window_ != nullptr ? paint_.rcPaint : bounds_);
}

void Win32Canvas::fill(const RECT& area, Argb colour) {
  roundRect(area, 0, colour);
}

void Win32Canvas::roundRect(const RECT& area, int radius, Argb fill, Argb border, int borderWidth,
                            BorderStyle style, unsigned corners) {
  Gdiplus::Graphics graphics(memory_);
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  // Puts whole coordinates on pixel edges, so straight sides stay sharp under anti-aliasing.
  graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  // The border lies inside the area, as in a style sheet.
  const float inset = alphaOf(border) != 0 ? static_cast<float>(borderWidth) / 2 : 0;
  // The pen draws half its width on each side of the path. For an area of 100 by 40 and a border
  // of 2, the path starts at (1, 1) and measures 98 by 38, so the border's outer side meets the
  // area's edge.
  const Gdiplus::RectF shape(static_cast<float>(area.left) + inset, static_cast<float>(area.top) + inset,
                             static_cast<float>(area.right - area.left) - 2 * inset,
                             static_cast<float>(area.bottom - area.top) - 2 * inset);
  Gdiplus::GraphicsPath path;
  // Reduced by the inset too: a radius of 10 with a border of 2 gives a path of 9, whose outer
  // side is rounded by 10.
  addRoundRect(path, shape, static_cast<float>(radius) - inset, corners);
  if (alphaOf(fill) != 0) {
    Gdiplus::SolidBrush brush(gdiplusColour(fill));
    graphics.FillPath(&brush, &path);
  }
  if (alphaOf(border) != 0 && borderWidth > 0) {
    Gdiplus::Pen pen(gdiplusColour(border), static_cast<float>(borderWidth));
    if (style == BorderStyle::Dashed) pen.SetDashStyle(Gdiplus::DashStyleDash);
    graphics.DrawPath(&pen, &path);
  }
}

void Win32Canvas::text(const std::wstring& text, RECT area, HFONT font, Argb colour, UINT format) {
  const HGDIOBJ previousFont = ::SelectObject(memory_, font);
  // GDI draws opaque text only.
  ::SetTextColor(memory_, colorRef(alphaOf(colour) == 0xFF ? colour : blend(colour, colours::kSky)));
  // Without this an ampersand would vanish and underline the next letter.
  format |= DT_NOPREFIX;
  if ((format & DT_WORDBREAK) != 0 && (format & DT_VCENTER) != 0) {
    // DrawText centres single lines only: a wrapped text is measured and placed by hand.
    RECT measured = area;
    ::DrawTextW(memory_, text.c_str(), static_cast<int>(text.size()), &measured, format | DT_CALCRECT);
    const LONG height = measured.bottom - measured.top;
    // A text 40 high in an area of 60 moves down by 10. One taller than the area stays at the top,
    // so its first lines remain visible.
    area.top += std::max(0L, (area.bottom - area.top - height) / 2);
    format &= ~static_cast<UINT>(DT_VCENTER);
  }
  ::DrawTextW(memory_, text.c_str(), static_cast<int>(text.size()), &area, format);
  ::SelectObject(memory_, previousFont);
}

void Win32Canvas::upsideDownText(const std::wstring& text, const RECT& area, HFONT font, Argb colour) {
  Gdiplus::Graphics graphics(memory_);
  graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
  const std::unique_ptr<Gdiplus::Font> drawnFont = gdiplusFont(memory_, font);
  Gdiplus::SolidBrush brush(gdiplusColour(colour));
  Gdiplus::StringFormat format;
  format.SetAlignment(Gdiplus::StringAlignmentCenter);
  format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
  const float width = static_cast<float>(area.right - area.left);
  const float height = static_cast<float>(area.bottom - area.top);
  // The origin moves to the middle of the area, and the text box is laid around it, so half a turn
  // leaves the text in the same place. An area from 10 to 50 has its middle at 30 and a box from
  // -20 to 20.
  graphics.TranslateTransform(static_cast<float>(area.left) + width / 2,
                              static_cast<float>(area.top) + height / 2);
  graphics.RotateTransform(180);
  graphics.DrawString(text.c_str(), static_cast<INT>(text.size()), drawnFont.get(),
                      Gdiplus::RectF(-width / 2, -height / 2, width, height), &format, &brush);
}

// Makes a new GDI+ font at each call; the font handle passed in stays the caller's.
std::unique_ptr<Gdiplus::Font> Win32Canvas::gdiplusFont(HDC dc, HFONT font) {
  // Described in UTF-16: GDI+'s own constructor from a font goes through the narrow description,
  // which turns a Chinese face name into question marks.
  LOGFONTW description{};
  ::GetObjectW(font, sizeof description, &description);
  return std::make_unique<Gdiplus::Font>(dc, &description);
}

}  // namespace kelvara::win32
