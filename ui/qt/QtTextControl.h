/*
 * Adapts a label to the shared text interface, converting between UTF-8 and Qt's strings; the
 * label is not owned and must outlive the adapter.
 */
#pragma once

#include "ui/controls/TextControl.h"

#include <QLabel>

namespace kelvara::qt {

class QtTextControl : public ui::TextControl {
 public:
  explicit QtTextControl(QLabel& label) : label_(label) {}
  std::string text() const override { return label_.text().toStdString(); }
  void setText(const std::string& text) override { label_.setText(QString::fromStdString(text)); }

 private:
  QLabel& label_;
};

}  // namespace kelvara::qt
