#pragma once

#include "ui/controls/PopupMenu.h"

#include <QMenu>

namespace kelvara::qt {

// The tray icon's context menu as a QMenu, popped up where the pointer is.
class QtPopupMenu : public ui::PopupMenu {
 public:
  QtPopupMenu();

  void setPopupComponent(ui::Component* component) override { popupComponent_ = component; }
  void popup(double x, double y) override;
  void addItem(const std::string& caption, std::function<void()> onClick) override;

  // For tests: the menu itself.
  QMenu& menu() { return menu_; }

 private:
  QMenu menu_;
  ui::Component* popupComponent_ = nullptr;
};

}  // namespace kelvara::qt
