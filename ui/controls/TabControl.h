#pragma once

namespace kelvara::ui {

class TabControl {
 public:
  virtual ~TabControl() = default;
  virtual int activeTab() const = 0;
  virtual void setActiveTab(int index) = 0;
};

}  // namespace kelvara::ui
