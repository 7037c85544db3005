#pragma once

#include "ui/MessageDialogs.h"

class QWidget;

namespace kelvara::qt {

class QtMessageDialogs : public ui::MessageDialogs {
 public:
  explicit QtMessageDialogs(QWidget* owner) : owner_(owner) {}
  void showMessage(const std::string& text, const std::string& caption, ui::MessageKind kind) override;

 private:
  QWidget* owner_;
};

}  // namespace kelvara::qt
