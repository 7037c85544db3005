#pragma once

#include <string>

namespace kelvara::guard {

// A session that logind says is a user's own and active on its seat (or has no seat).
struct CountedSession {
  std::string id;
  std::string user;
};

}  // namespace kelvara::guard
