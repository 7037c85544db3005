#pragma once

#include "platform/Timer.h"

#include <QTimer>

namespace kelvara::qt {

// A precise timer: the default coarse one may drift by 5 %, which a countdown cannot afford.
class QtTimer : public platform::Timer {
 public:
  explicit QtTimer(QObject* parent = nullptr);

  void setInterval(int milliseconds) override { timer_.setInterval(milliseconds); }
  int interval() const override { return timer_.interval(); }
  void setEnabled(bool enabled) override;
  bool enabled() const override { return timer_.isActive(); }
  void setOnTimer(std::function<void()> handler) override { handler_ = std::move(handler); }

  QTimer& timer() { return timer_; }

 private:
  QTimer timer_;
  std::function<void()> handler_;
};

}  // namespace kelvara::qt
