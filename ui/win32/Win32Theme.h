#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <utility>

namespace kelvara::win32 {

// Colours as 0xAARRGGBB, the form the window's style is written in.
using Argb = std::uint32_t;

namespace colours {
inline constexpr Argb kMain = 0xFF00609B;
inline constexpr Argb kMainDark = 0xFF004C7C;
inline constexpr Argb kMainHover = 0xFF0D78BD;
inline constexpr Argb kSecondary = 0xFF3A5464;
inline constexpr Argb kLight = 0xFF93CBFF;
inline constexpr Argb kPale = 0xFFE4F2FE;
inline constexpr Argb kPaleHover = 0xFFC9E5FF;
inline constexpr Argb kWhite = 0xFFFFFFFF;
inline constexpr Argb kBudgetItem = 0xE193CBFF;
// The picture's bright middle, under texts that are translucent in the style.
inline constexpr Argb kSky = 0xFFF2F8FD;
}  // namespace colours

inline constexpr BYTE alphaOf(Argb colour) {
  return static_cast<BYTE>(colour >> 24);
}
inline constexpr COLORREF colorRef(Argb colour) {
  return RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
}
inline constexpr Argb withAlpha(Argb colour, BYTE alpha) {
  return (static_cast<Argb>(alpha) << 24) | (colour & 0x00FFFFFF);
}

// `top` laid over the opaque `bottom`.
inline constexpr Argb blend(Argb top, Argb bottom) {
  const Argb alpha = top >> 24;
  Argb result = 0xFF000000;
  for (int shift = 0; shift <= 16; shift += 8) {
    const Argb over = (top >> shift) & 0xFF;
    const Argb under = (bottom >> shift) & 0xFF;
    result |= ((over * alpha + under * (255 - alpha) + 127) / 255) << shift;
  }
  return result;
}

// The window's scale and fonts. Sizes are given in the window's own units, 1/96 inch, and
// grow with the monitor's DPI.
class Win32Theme {
 public:
  Win32Theme() = default;
  ~Win32Theme();
  Win32Theme(const Win32Theme&) = delete;
  Win32Theme& operator=(const Win32Theme&) = delete;

  int dpi() const { return dpi_; }
  // Drops the fonts of the previous scale.
  void setDpi(int dpi);
  int px(int units) const { return ::MulDiv(units, dpi_, 96); }
  RECT rect(int x, int y, int width, int height) const;

  // The window's face at the given size; kept until the scale changes.
  HFONT font(int size, bool bold = false);

  static int dpiOf(HWND window);

 private:
  void releaseFonts();

  int dpi_ = 96;
  std::map<std::pair<int, bool>, HFONT> fonts_;
};

}  // namespace kelvara::win32
