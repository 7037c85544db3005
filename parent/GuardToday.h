#pragma once

#include <cstdint>
#include <string>

namespace kelvara::parent {

// What the guard's Today answers for the caller.
struct GuardToday {
  std::uint32_t remainingSeconds = 0;
  bool paused = false;
  bool exempt = false;
  std::uint32_t requestId = 0;
  std::string requestState;  // "", "open", "given N", "refused"
};

// "left today: 012:34", with the pause when there is one.
std::string leftToday(const GuardToday& today);

}  // namespace kelvara::parent
