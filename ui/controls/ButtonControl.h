#pragma once

#include "ui/controls/TextControl.h"

#include <functional>

namespace kelvara::ui {

// A button or a clickable list item.
class ButtonControl : public TextControl {
 public:
  virtual bool enabled() const = 0;
  virtual void setEnabled(bool enabled) = 0;
  virtual void setOnClick(std::function<void()> handler) = 0;
};

}  // namespace kelvara::ui
