/*
 * Stands in for a button on screen by holding its text, enabled flag and one click handler in
 * memory. Code under test sets these through the ButtonControl interface, and a test calls click()
 * to run the handler synchronously.
 */
#pragma once

#include "ui/controls/ButtonControl.h"

namespace kelvara::test {

class FakeButtonControl : public ui::ButtonControl {
 public:
  explicit FakeButtonControl(std::string text = {}, bool enabled = true)
      : text_(std::move(text)), enabled_(enabled) {}

  std::string text() const override { return text_; }
  void setText(const std::string& text) override { text_ = text; }
  bool enabled() const override { return enabled_; }
  void setEnabled(bool enabled) override { enabled_ = enabled; }
  void setOnClick(std::function<void()> handler) override { onClick_ = std::move(handler); }

  // A disabled button ignores the click, as on screen.
  void click() {
    if (enabled_ && onClick_) onClick_();
  }

 private:
  std::string text_;
  bool enabled_;
  std::function<void()> onClick_;
};

}  // namespace kelvara::test
