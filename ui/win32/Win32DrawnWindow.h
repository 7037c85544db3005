#pragma once

#include "ui/win32/Win32Window.h"

namespace kelvara::win32 {

class Win32Canvas;
class Win32Surface;

// A window that draws itself off-screen over what lies behind it, without flicker.
class Win32DrawnWindow : public Win32Window {
 protected:
  // What lies behind the window; none for a window that fills itself.
  explicit Win32DrawnWindow(const Win32Surface* surface) : surface_(surface) {}

  const Win32Surface* surface() const { return surface_; }
  virtual void paint(Win32Canvas& canvas) = 0;
  // Subclasses pass their messages here first.
  bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  // Asks for WM_MOUSELEAVE, for a hover look.
  void trackMouseLeave();

 private:
  const Win32Surface* surface_;
};

}  // namespace kelvara::win32
