#pragma once

#include "ui/controls/TextControl.h"

namespace kelvara::test {

class FakeTextControl : public ui::TextControl {
 public:
  explicit FakeTextControl(std::string text = {}) : text_(std::move(text)) {}
  std::string text() const override { return text_; }
  void setText(const std::string& text) override { text_ = text; }

 private:
  std::string text_;
};

}  // namespace kelvara::test
