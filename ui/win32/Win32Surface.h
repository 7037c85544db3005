#pragma once

#include <windows.h>

namespace kelvara::win32 {

// What lies behind the controls on a window: each control paints this first, so that its
// rounded and translucent parts show the window's picture.
class Win32Surface {
 public:
  virtual ~Win32Surface() = default;
  // Paints the part behind `area` of `control` (in the control's client coordinates) into dc.
  virtual void paintBehind(HDC dc, HWND control, const RECT& area) const = 0;
};

}  // namespace kelvara::win32
