#pragma once

#include "platform/SessionMutex.h"

#include <vector>

namespace kelvara::test {

class FakeSessionMutex : public platform::SessionMutex {
 public:
  explicit FakeSessionMutex(platform::MutexResult initial = platform::MutexResult::Created)
      : result(initial) {}
  platform::MutexResult create(const std::string& name) override {
    names.push_back(name);
    return result;
  }

  platform::MutexResult result;
  std::vector<std::string> names;
};

}  // namespace kelvara::test
