#pragma once

#include "ui/controls/PopupMenu.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kelvara::test {

class FakePopupMenu : public ui::PopupMenu {
 public:
  void setPopupComponent(ui::Component* component) override { popupComponent = component; }
  void popup(double x, double y) override { popups.emplace_back(x, y); }
  void addItem(const std::string& caption, std::function<void()> onClick) override {
    items.push_back({caption, std::move(onClick)});
  }

  // Chooses the item with this caption, as a click in the open menu does; false when none has it.
  bool choose(const std::string& caption) {
    for (const auto& item : items)
      if (item.caption == caption) {
        if (item.onClick) item.onClick();
        return true;
      }
    return false;
  }

  struct Item {
    std::string caption;
    std::function<void()> onClick;
  };
  std::vector<Item> items;

  ui::Component* popupComponent = nullptr;
  std::vector<std::pair<double, double>> popups;
};

}  // namespace kelvara::test
