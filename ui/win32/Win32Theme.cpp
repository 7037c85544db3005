/*
 * Converts the window's units to pixels for the current DPI and creates fonts on demand, caching
 * them by size and weight. The theme owns the fonts: callers must not delete them, and must ask
 * again after setDpi() has changed the scale, because the old handles are deleted then.
 */
#include "ui/win32/Win32Theme.h"

#include <cwchar>

namespace kelvara::win32 {

namespace {

// "宋体"; where the system lacks it, font substitution picks a CJK face.
constexpr const wchar_t* kFaceName = L"\u5b8b\u4f53";

}  // namespace

Win32Theme::~Win32Theme() {
  releaseFonts();
}

void Win32Theme::setDpi(int dpi) {
  if (dpi <= 0 || dpi == dpi_) return;
  releaseFonts();
  dpi_ = dpi;
}

RECT Win32Theme::rect(int x, int y, int width, int height) const {
  // Both edges are scaled from their own units, so adjoining rectangles share an edge. At 144 DPI,
  // x 1 and width 1 give 2 to 3; scaling the width alone would end at 4.
  return {px(x), px(y), px(x + width), px(y + height)};
}

HFONT Win32Theme::font(int size, bool bold) {
  const auto key = std::make_pair(size, bold);
  if (const auto found = fonts_.find(key); found != fonts_.end()) return found->second;
  LOGFONTW description{};
  // A negative height asks for the character height without internal leading: 16 units at 144 DPI
  // become -24.
  description.lfHeight = -px(size);
  description.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  description.lfCharSet = DEFAULT_CHARSET;
  description.lfQuality = CLEARTYPE_QUALITY;
  // Leaves the last character as the zero set above, so the name is always terminated.
  std::wcsncpy(description.lfFaceName, kFaceName, LF_FACESIZE - 1);
  const HFONT created = ::CreateFontIndirectW(&description);
  fonts_.emplace(key, created);
  return created;
}

int Win32Theme::dpiOf(HWND window) {
  // GetDpiForWindow exists from Windows 10 1607; before, one DPI holds for the whole system.
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = [] {
    const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    const FARPROC address = user32 != nullptr ? ::GetProcAddress(user32, "GetDpiForWindow") : nullptr;
    return reinterpret_cast<GetDpiForWindowFunction>(reinterpret_cast<void*>(address));
  }();
  if (getDpiForWindow != nullptr && window != nullptr) {
    // Zero means an invalid window and falls through to the screen's DPI.
    if (const UINT dpi = getDpiForWindow(window)) return static_cast<int>(dpi);
  }
  const HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSX);
  ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

void Win32Theme::releaseFonts() {
  for (const auto& [key, font] : fonts_)
    if (font != nullptr) ::DeleteObject(font);
  fonts_.clear();
}

}  // namespace kelvara::win32
