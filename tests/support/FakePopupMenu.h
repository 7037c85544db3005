#pragma once

#include "ui/controls/PopupMenu.h"

#include <utility>
#include <vector>

namespace kelvara::test {

class FakePopupMenu : public ui::PopupMenu {
 public:
  void setPopupComponent(ui::Component* component) override { popupComponent = component; }
  void popup(double x, double y) override { popups.emplace_back(x, y); }

  ui::Component* popupComponent = nullptr;
  std::vector<std::pair<double, double>> popups;
};

}  // namespace kelvara::test
