#pragma once

#include <string>

namespace kelvara::web {

// The machine a peer's address stands for. Any account may bind any of the loopback's 16 million
// addresses (127.0.0.0/8, and ::1): they are all this one machine, and count as one wherever the
// page shares something out between machines.
class PeerHost {
 public:
  static constexpr const char* kLoopback = "loopback";

  static std::string of(const std::string& address);
};

}  // namespace kelvara::web
