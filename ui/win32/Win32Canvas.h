#pragma once

#include "ui/win32/Win32Theme.h"

#include <windows.h>

#include <memory>
#include <string>

namespace Gdiplus {
class Font;
}  // namespace Gdiplus

namespace kelvara::win32 {

class Win32Surface;

enum class BorderStyle { Solid, Dashed };

// Which corners a rounded rectangle rounds.
enum Corners : unsigned {
  kTopLeft = 1,
  kTopRight = 2,
  kBottomRight = 4,
  kBottomLeft = 8,
  kAllCorners = 15,
};

// Paints a window's client area off-screen and copies it at the end, so that nothing flickers.
// Shapes are anti-aliased and may be translucent over what is already painted.
class Win32Canvas {
 public:
  // Handles WM_PAINT of the window: begins and ends its painting.
  explicit Win32Canvas(HWND window);
  // Draws straight into dc, which another canvas is painting.
  Win32Canvas(HDC dc, const RECT& bounds);
  ~Win32Canvas();
  Win32Canvas(const Win32Canvas&) = delete;
  Win32Canvas& operator=(const Win32Canvas&) = delete;

  HDC dc() const { return memory_; }
  const RECT& bounds() const { return bounds_; }

  void paintBehind(const Win32Surface& surface);
  void fill(const RECT& area, Argb colour);
  void roundRect(const RECT& area, int radius, Argb fill, Argb border = 0, int borderWidth = 0,
                 BorderStyle style = BorderStyle::Solid, unsigned corners = kAllCorners);
  // DrawText formats (DT_CENTER, DT_VCENTER, DT_SINGLELINE, DT_WORDBREAK, ...).
  void text(const std::wstring& text, RECT area, HFONT font, Argb colour, UINT format);
  // A text turned upside down about the centre of area.
  void upsideDownText(const std::wstring& text, const RECT& area, HFONT font, Argb colour);

  // The GDI+ font of a GDI font, for the texts GDI cannot draw.
  static std::unique_ptr<Gdiplus::Font> gdiplusFont(HDC dc, HFONT font);

 private:
  HWND window_ = nullptr;
  PAINTSTRUCT paint_{};
  HDC target_ = nullptr;
  HDC memory_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previousBitmap_ = nullptr;
  RECT bounds_{};
};

}  // namespace kelvara::win32
