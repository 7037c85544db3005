#pragma once

#include <string>

namespace kelvara::platform {

enum class MutexResult {
  Created,        // this is the first copy in the session
  AlreadyExists,  // another copy holds it
  Failed,         // no guard could be made; the program runs without one
};

// A named guard held until the process ends.
class SessionMutex {
 public:
  virtual ~SessionMutex() = default;
  virtual MutexResult create(const std::string& name) = 0;
};

}  // namespace kelvara::platform
