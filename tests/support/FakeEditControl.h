#pragma once

#include "ui/controls/EditControl.h"
#include "ui/controls/EditEvents.h"

namespace kelvara::test {

// An edit field driven like a user would: typing, Enter, leaving the field. Its events come from
// the same rules as on every toolkit.
class FakeEditControl : public ui::EditControl {
 public:
  explicit FakeEditControl(std::string text = {}, bool enabled = true)
      : text_(std::move(text)), enabled_(enabled) {}

  std::string text() const override { return text_; }
  void setText(const std::string& text) override {
    if (text == text_) return;
    text_ = text;
    events_.programChangedText();
  }
  bool enabled() const override { return enabled_; }
  void setEnabled(bool enabled) override { enabled_ = enabled; }
  void setFocus() override { ++focusRequests; }
  void setOnChange(std::function<void()> handler) override { events_.onChange = std::move(handler); }
  void setOnExit(std::function<void()> handler) override { events_.onExit = std::move(handler); }
  void setOnKeyUp(std::function<void(int)> handler) override { events_.onKeyUp = std::move(handler); }

  void type(const std::string& text) {
    if (!enabled_) return;
    text_ = text;
    events_.userEdited();
  }
  void pressEnter() {
    events_.enterPressed();
    events_.keyReleased(ui::kEnterKey);
  }
  // Only the release, as when another window had the focus at the press.
  void releaseEnter() { events_.keyReleased(ui::kEnterKey); }
  // A message box or a pop-up takes the focus for a while.
  void lendFocus() { events_.focusLent(); }
  void leave() { events_.focusLost(); }

  int focusRequests = 0;

 private:
  std::string text_;
  bool enabled_;
  ui::EditEvents events_;
};

}  // namespace kelvara::test
