#pragma once

#include <string>

namespace kelvara::ui {

// A control that shows a text (UTF-8).
class TextControl {
 public:
  virtual ~TextControl() = default;
  virtual std::string text() const = 0;
  virtual void setText(const std::string& text) = 0;
};

}  // namespace kelvara::ui
