#pragma once

#include "platform/ElapsedClock.h"

#include <chrono>

namespace kelvara::test {

// Moves only when told, so that a timeline of ticks is exact; or with the real steady clock, for
// tests that run the real timer.
class FakeElapsedClock : public platform::ElapsedClock {
 public:
  std::int64_t milliseconds() const override {
    std::int64_t now = offset;
    if (realTime) {
      using namespace std::chrono;
      now += duration_cast<std::chrono::milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    return now;
  }
  void advance(std::int64_t milliseconds) { offset += milliseconds; }

  std::int64_t offset = 0;
  bool realTime = false;
};

}  // namespace kelvara::test
