#pragma once

#include "platform/ElapsedClock.h"

namespace kelvara::platform {

// The unbiased interrupt time: the interrupt time without the time spent asleep or hibernating.
class Win32ElapsedClock : public ElapsedClock {
 public:
  std::int64_t milliseconds() const override;
};

}  // namespace kelvara::platform
