#pragma once

#include <cstdint>
#include <string>

namespace kelvara::guard {

// A user's own session as logind knows it (not a greeter's): whether it is active on its seat
// (or has no seat) is the system's word; nothing its owner can set.
struct UserSession {
  std::string id;
  std::string user;
  std::uint32_t uid = 0;
  bool active = true;
};

}  // namespace kelvara::guard
