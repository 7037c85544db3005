#pragma once

#include "ui/controls/TabControl.h"

#include <QTabWidget>

namespace kelvara::qt {

// Tabs at the bottom, sharing the full width equally.
class QtTabControl : public QTabWidget, public ui::TabControl {
 public:
  explicit QtTabControl(QWidget* parent = nullptr);

  int activeTab() const override { return currentIndex(); }
  void setActiveTab(int index) override { setCurrentIndex(index); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace kelvara::qt
