/*
 * Turns the unbiased interrupt time into whole milliseconds: 25,000 units of 100 ns give 2.
 */
#include "platform/win32/Win32ElapsedClock.h"

#include <windows.h>

namespace kelvara::platform {

std::int64_t Win32ElapsedClock::milliseconds() const {
  ULONGLONG hundredNanoseconds = 0;
  ::QueryUnbiasedInterruptTime(&hundredNanoseconds);
  return static_cast<std::int64_t>(hundredNanoseconds / 10000);
}

}  // namespace kelvara::platform
