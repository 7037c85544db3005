#pragma once

#include "ui/controls/MessageDialogs.h"

#include <functional>
#include <string>
#include <vector>

namespace kelvara::test {

struct ShownMessage {
  std::string text;
  std::string caption;
  ui::MessageKind kind;
};

// Records every message. By default a box closes before open returns, as Win32's do, and
// whileOpen runs as if events arrived while it was open.
class FakeMessageDialogs : public ui::MessageDialogs {
 public:
  void open(const std::string& text, const std::string& caption, ui::MessageKind kind,
            std::function<void()> closed) override {
    shown.push_back({text, caption, kind});
    if (keepOpen) {
      open_.push_back(std::move(closed));
      return;
    }
    if (whileOpen) whileOpen();
    if (closed) closed();
  }

  // Closes the boxes that keepOpen left open, as a press on OK would.
  void closeAll() {
    auto boxes = std::move(open_);
    open_.clear();
    for (auto& closed : boxes)
      if (closed) closed();
  }
  std::size_t openCount() const { return open_.size(); }

  std::vector<ShownMessage> shown;
  std::function<void()> whileOpen;
  // Boxes stay open until closeAll, as Qt's do while the program goes on.
  bool keepOpen = false;

 private:
  std::vector<std::function<void()>> open_;
};

}  // namespace kelvara::test
