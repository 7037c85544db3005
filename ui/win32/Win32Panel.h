#pragma once

#include "ui/win32/Win32DrawnWindow.h"

namespace kelvara::win32 {

class Win32Surface;

// A see-through area that holds controls: a tab's page.
class Win32Panel : public Win32DrawnWindow {
 public:
  Win32Panel(HWND parent, const Win32Surface& surface);

 protected:
  void paint(Win32Canvas&) override {}
};

}  // namespace kelvara::win32
