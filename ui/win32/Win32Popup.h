#pragma once

#include "ui/controls/PopupControl.h"
#include "ui/win32/Win32DrawnWindow.h"
#include "ui/win32/Win32Surface.h"

#include <vector>

namespace kelvara::win32 {

class Win32Theme;

// A rounded plate in the main colour below its anchor, holding a column of items. It closes when
// it loses the activation, as when the user clicks elsewhere, and on Escape.
class Win32Popup : public Win32DrawnWindow, public Win32Surface, public ui::PopupControl {
 public:
  // Sizes in units; offset moves it down from the anchor's bottom edge.
  Win32Popup(HWND owner, HWND anchor, Win32Theme& theme, int height, int itemHeight, int offset);

  void addItem(Win32Window& item) { items_.push_back(&item); }

  void popup() override;
  void close() override;
  bool isOpen() const override { return visible(); }
  int width() const override { return width_; }
  void setWidth(int width) override;

  void paintBehind(HDC dc, HWND control, const RECT& area) const override;

 protected:
  bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  void place();
  void placeItems();
  void paint(Win32Canvas& canvas) override;

  HWND anchor_;
  Win32Theme& theme_;
  int width_ = 0;
  int height_;
  int itemHeight_;
  int offset_;
  std::vector<Win32Window*> items_;
  // The click on the anchor that closed the plate must not open it again at once.
  ULONGLONG closedByAnchorAt_ = 0;
};

}  // namespace kelvara::win32
