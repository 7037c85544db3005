#pragma once

#include <functional>

namespace kelvara::platform {

// A user-interface timer: its handler runs on the user-interface thread.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void setInterval(int milliseconds) = 0;
  virtual int interval() const = 0;
  virtual void setEnabled(bool enabled) = 0;
  virtual bool enabled() const = 0;
  virtual void setOnTimer(std::function<void()> handler) = 0;
};

}  // namespace kelvara::platform
