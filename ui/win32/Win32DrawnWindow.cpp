/*
 * Claims WM_ERASEBKGND without drawing, then answers WM_PAINT by painting the surface behind, if
 * there is one, and the subclass's own paint() over it in one canvas.
 */
#include "ui/win32/Win32DrawnWindow.h"

#include "ui/win32/Win32Canvas.h"

namespace kelvara::win32 {

bool Win32DrawnWindow::handleMessage(UINT message, WPARAM, LPARAM, LRESULT& result) {
  if (message == WM_ERASEBKGND) {
    result = 1;
    return true;
  }
  if (message != WM_PAINT) return false;
  Win32Canvas canvas(handle());
  if (surface_ != nullptr) canvas.paintBehind(*surface_);
  paint(canvas);
  return true;
}

void Win32DrawnWindow::trackMouseLeave() {
  TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, handle(), 0};
  ::TrackMouseEvent(&track);
}

}  // namespace kelvara::win32
