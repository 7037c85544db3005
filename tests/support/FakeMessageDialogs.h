#pragma once

#include "ui/MessageDialogs.h"

#include <functional>
#include <string>
#include <vector>

namespace kelvara::test {

struct ShownMessage {
  std::string text;
  std::string caption;
  ui::MessageKind kind;
};

// Records every message; whileOpen runs as if events arrived while the box was open.
class FakeMessageDialogs : public ui::MessageDialogs {
 public:
  void showMessage(const std::string& text, const std::string& caption, ui::MessageKind kind) override {
    shown.push_back({text, caption, kind});
    if (whileOpen) whileOpen();
  }

  std::vector<ShownMessage> shown;
  std::function<void()> whileOpen;
};

}  // namespace kelvara::test
