#pragma once

#include <cstdint>
#include <string>

namespace kelvara::platform {

// What the guard says of today for the account the program runs in.
struct GuardToday {
  // False when no guard answered: then nothing else here means anything.
  bool guard = false;
  int remainingSeconds = 0;
  // Any pause: the window's, or the one the parent's command made.
  bool paused = false;
  // The parent exempted this account: the guard does not count it.
  bool exempt = false;
  // The latest request for more time, 0 before the first; its state is "" (none), "open",
  // "given N" (N minutes) or "refused".
  std::uint32_t requestId = 0;
  std::string requestState;
};

}  // namespace kelvara::platform
