#pragma once

#include "ui/controls/Component.h"

#include <functional>
#include <string>

namespace kelvara::ui {

// A context menu that a component pops up at a screen position.
class PopupMenu : public Component {
 public:
  using Component::Component;

  // The component the menu is shown for, as its items' handlers see it.
  virtual void setPopupComponent(Component* component) = 0;
  virtual void popup(double x, double y) = 0;
  // An item at the end of the menu; onClick runs when the user chooses it, after the menu closed.
  virtual void addItem(const std::string& caption, std::function<void()> onClick) = 0;
};

}  // namespace kelvara::ui
