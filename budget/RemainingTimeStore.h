#pragma once

#include <string>

namespace kelvara {

// Where the countdown records what is left of the day, once a second.
class RemainingTimeStore {
 public:
  virtual ~RemainingTimeStore() = default;
  // Throws when the record could not be made; the count goes on regardless.
  virtual void updateRemaining(const std::string& remaining) = 0;
};

}  // namespace kelvara
