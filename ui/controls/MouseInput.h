#pragma once

namespace kelvara::ui {

enum class MouseButton { Left, Right, Middle };

// The modifier keys and mouse buttons held during a mouse event.
struct ShiftState {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
  bool left = false;
  bool right = false;
  bool middle = false;

  bool operator==(const ShiftState&) const = default;
};

}  // namespace kelvara::ui
