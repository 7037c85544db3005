#pragma once

#include "platform/GuardAnswer.h"

namespace kelvara::platform {

// The guard's answer to a password check. For TooSoon, waitSeconds is how long the guard says the
// next try must wait; 0 when it did not say (a guard from before it said so).
struct GuardCheck {
  GuardAnswer answer = GuardAnswer::NoGuard;
  int waitSeconds = 0;
};

}  // namespace kelvara::platform
