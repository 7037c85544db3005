#pragma once

#include "ui/controls/PointerControl.h"

#include <QLabel>

namespace kelvara::qt {

// A text or picture whose mouse presses and double-clicks reach the shared handlers.
class QtPointerLabel : public QLabel, public ui::PointerControl {
 public:
  explicit QtPointerLabel(QWidget* parent = nullptr) : QLabel(parent) {}

  void setOnMouseDown(std::function<void()> handler) override { onMouseDown_ = std::move(handler); }
  void setOnDblClick(std::function<void()> handler) override { onDblClick_ = std::move(handler); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  std::function<void()> onMouseDown_;
  std::function<void()> onDblClick_;
};

}  // namespace kelvara::qt
