#pragma once

#include "platform/GuardAnswer.h"

#include <cstdint>

namespace kelvara::platform {

// The guard's answer to the child's request for more time: Accepted with the request's id,
// TooSoon (asked again within a few minutes) or NoGuard.
struct GuardRequest {
  GuardAnswer answer = GuardAnswer::NoGuard;
  std::uint32_t requestId = 0;
};

}  // namespace kelvara::platform
