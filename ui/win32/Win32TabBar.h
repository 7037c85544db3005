/*
 * Declares a tab bar that knows only captions and indexes, not pages. Whoever sets the change
 * handler reads activeTab() in it and switches the content; the index is already updated when the
 * handler runs.
 */
#pragma once

#include "ui/controls/TabControl.h"
#include "ui/win32/Win32DrawnWindow.h"

#include <string>
#include <vector>

namespace kelvara::win32 {

class Win32Surface;
class Win32Theme;

// Tabs along the bottom, sharing the width equally; the window shows the page of the active one.
class Win32TabBar : public Win32DrawnWindow, public ui::TabControl {
 public:
  Win32TabBar(HWND parent, const Win32Surface& surface, Win32Theme& theme,
              const std::vector<std::string>& texts, int size);

  int activeTab() const override { return active_; }
  void setActiveTab(int index) override;
  // Replaces the earlier handler; an empty one is allowed.
  void setOnChange(std::function<void()> handler) { onChange_ = std::move(handler); }
  int tabAt(int x) const;

 protected:
  bool handleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  RECT tabRect(int index) const;
  void setHover(int index);
  void paint(Win32Canvas& canvas) override;

  // Held by reference, so the theme must outlive the bar.
  Win32Theme& theme_;
  std::vector<std::wstring> texts_;
  int size_;
  int active_ = 0;
  // -1 while the mouse is over no tab.
  int hover_ = -1;
  std::function<void()> onChange_;
};

}  // namespace kelvara::win32
