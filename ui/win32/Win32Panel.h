#pragma once

#include "ui/win32/Win32Window.h"

namespace kelvara::win32 {

class Win32Surface;

// A see-through area that holds controls: a tab's page.
class Win32Panel : public Win32Window {
 public:
  Win32Panel(HWND parent, const Win32Surface& surface);

 protected:
  bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  const Win32Surface& surface_;
};

}  // namespace kelvara::win32
