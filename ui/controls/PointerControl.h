#pragma once

#include <functional>

namespace kelvara::ui {

// A text or picture that reacts to the mouse.
class PointerControl {
 public:
  virtual ~PointerControl() = default;
  virtual void setOnMouseDown(std::function<void()> handler) = 0;
  virtual void setOnDblClick(std::function<void()> handler) = 0;
};

}  // namespace kelvara::ui
