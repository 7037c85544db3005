#pragma once

#include "ui/Timer.h"

namespace kelvara::test {

// A timer that fires only when the test says so.
class FakeTimer : public ui::Timer {
 public:
  void setInterval(int milliseconds) override { interval_ = milliseconds; }
  int interval() const override { return interval_; }
  void setEnabled(bool enabled) override { enabled_ = enabled; }
  bool enabled() const override { return enabled_; }
  void setOnTimer(std::function<void()> handler) override { handler_ = std::move(handler); }

  void fire() {
    if (handler_) handler_();
  }

 private:
  int interval_ = 0;
  bool enabled_ = false;
  std::function<void()> handler_;
};

}  // namespace kelvara::test
