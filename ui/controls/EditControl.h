#pragma once

#include "ui/controls/TextControl.h"

#include <functional>

namespace kelvara::ui {

inline constexpr int kEnterKey = 13;

// An edit field. Its change, exit and key-up events follow the rules of EditEvents on every
// toolkit, so the handlers behave the same everywhere.
class EditControl : public TextControl {
 public:
  virtual bool enabled() const = 0;
  virtual void setEnabled(bool enabled) = 0;
  virtual void setFocus() = 0;
  virtual void setOnChange(std::function<void()> handler) = 0;
  virtual void setOnExit(std::function<void()> handler) = 0;
  virtual void setOnKeyUp(std::function<void(int key)> handler) = 0;
};

}  // namespace kelvara::ui
