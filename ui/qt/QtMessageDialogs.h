#pragma once

#include "ui/controls/MessageDialogs.h"

class QWidget;

namespace kelvara::qt {

class QtMessageDialogs : public ui::MessageDialogs {
 public:
  explicit QtMessageDialogs(QWidget* owner) : owner_(owner) {}
  // Returns at once: the box has no event loop of its own, so no handler waits for it.
  void open(const std::string& text, const std::string& caption, ui::MessageKind kind,
            std::function<void()> closed) override;

 private:
  QWidget* owner_;
};

}  // namespace kelvara::qt
