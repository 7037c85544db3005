#pragma once

#include <cstdint>

namespace kelvara::platform {

// Milliseconds from an arbitrary origin on a clock that nobody can set and that stands still
// while the machine sleeps: what the countdown takes off is time the machine was awake.
class ElapsedClock {
 public:
  virtual ~ElapsedClock() = default;
  virtual std::int64_t milliseconds() const = 0;
};

}  // namespace kelvara::platform
