#pragma once

#include "platform/ElapsedClock.h"

namespace kelvara::platform {

// CLOCK_MONOTONIC: not set by anyone, and not running during suspend (CLOCK_BOOTTIME would).
class LinuxElapsedClock : public ElapsedClock {
 public:
  std::int64_t milliseconds() const override;
};

}  // namespace kelvara::platform
