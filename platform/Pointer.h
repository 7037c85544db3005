#pragma once

namespace kelvara::platform {

// The mouse pointer, in screen coordinates.
class Pointer {
 public:
  virtual ~Pointer() = default;
  virtual void moveTo(int x, int y) = 0;
};

}  // namespace kelvara::platform
