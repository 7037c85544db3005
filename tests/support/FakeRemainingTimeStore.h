#pragma once

#include "budget/RemainingTimeStore.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace kelvara::test {

// Records what the clock stores; refuses while failing is set, as a store that cannot be written.
class FakeRemainingTimeStore : public RemainingTimeStore {
 public:
  void updateRemaining(const std::string& remaining) override {
    if (failing) throw std::runtime_error("database is locked");
    written.push_back(remaining);
  }

  std::vector<std::string> written;
  bool failing = false;
};

}  // namespace kelvara::test
