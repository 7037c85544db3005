#pragma once

#include "ui/controls/TextControl.h"

namespace kelvara::packaging {

// Holds the texts that the store's set-up would show in the window; the installation shows none.
class UnshownText : public ui::TextControl {
 public:
  std::string text() const override { return text_; }
  void setText(const std::string& text) override { text_ = text; }

 private:
  std::string text_;
};

}  // namespace kelvara::packaging
