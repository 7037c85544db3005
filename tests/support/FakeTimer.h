#pragma once

#include "platform/Timer.h"
#include "tests/support/FakeElapsedClock.h"

namespace kelvara::test {

// A timer that fires only when the test says so; each firing first lets its interval pass on the
// elapsed clock it is given.
class FakeTimer : public platform::Timer {
 public:
  void setInterval(int milliseconds) override { interval_ = milliseconds; }
  int interval() const override { return interval_; }
  void setEnabled(bool enabled) override { enabled_ = enabled; }
  bool enabled() const override { return enabled_; }
  void setOnTimer(std::function<void()> handler) override { handler_ = std::move(handler); }

  void fire() {
    if (clock_ != nullptr) clock_->advance(interval_);
    if (handler_) handler_();
  }
  void advances(FakeElapsedClock& clock) { clock_ = &clock; }

 private:
  int interval_ = 0;
  bool enabled_ = false;
  std::function<void()> handler_;
  FakeElapsedClock* clock_ = nullptr;
};

}  // namespace kelvara::test
