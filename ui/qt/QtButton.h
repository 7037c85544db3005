#pragma once

#include "ui/controls/ButtonControl.h"

#include <QPushButton>

namespace kelvara::qt {

class QtButton : public QPushButton, public ui::ButtonControl {
 public:
  explicit QtButton(const QString& text, QWidget* parent = nullptr);

  // Draws the caption upside down, as the budget field's arrow is.
  void setTextRotated(bool rotated) { rotated_ = rotated; }

  std::string text() const override { return QPushButton::text().toStdString(); }
  void setText(const std::string& text) override { QPushButton::setText(QString::fromStdString(text)); }
  bool enabled() const override { return isEnabled(); }
  void setEnabled(bool enabled) override { QPushButton::setEnabled(enabled); }
  void setOnClick(std::function<void()> handler) override { onClick_ = std::move(handler); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::function<void()> onClick_;
  bool rotated_ = false;
};

}  // namespace kelvara::qt
