#pragma once

#include "ui/controls/PopupMenu.h"

#include <windows.h>

#include <vector>

namespace kelvara::win32 {

// The tray icon's context menu: a system popup menu that TrackPopupMenu shows and that returns
// the chosen item once it has closed.
class Win32PopupMenu : public ui::PopupMenu {
 public:
  Win32PopupMenu();
  ~Win32PopupMenu() override;

  // The window the menu reports to; the main window.
  void setOwnerWindow(HWND owner) { owner_ = owner; }
  void setPopupComponent(ui::Component* component) override { popupComponent_ = component; }
  void popup(double x, double y) override;
  void addItem(const std::string& caption, std::function<void()> onClick) override;

  HMENU handle() const { return menu_; }

 private:
  HMENU menu_;
  HWND owner_ = nullptr;
  ui::Component* popupComponent_ = nullptr;
  std::vector<std::function<void()>> handlers_;  // item id n is handlers_[n - 1]
};

}  // namespace kelvara::win32
