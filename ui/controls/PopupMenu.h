#pragma once

#include "ui/controls/Component.h"

namespace kelvara::ui {

// A context menu that a component pops up at a screen position.
class PopupMenu : public Component {
 public:
  using Component::Component;

  // The component the menu is shown for, as its items' handlers see it.
  virtual void setPopupComponent(Component* component) = 0;
  virtual void popup(double x, double y) = 0;
};

}  // namespace kelvara::ui
