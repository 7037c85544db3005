/*
 * Gives monotonic time in whole milliseconds, dropping the rest: 2 s and 1999999 ns give 2001.
 */
#include "platform/linux/LinuxElapsedClock.h"

#include <time.h>

namespace kelvara::platform {

std::int64_t LinuxElapsedClock::milliseconds() const {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace kelvara::platform
