#pragma once

#include "platform/Timer.h"

namespace kelvara::platform {

// SetTimer on a hidden message-only window of its own: WM_TIMER comes through the thread's
// message loop, as on the main window. The window of the program reuses this class.
class Win32Timer : public platform::Timer {
 public:
  Win32Timer();
  ~Win32Timer() override;
  Win32Timer(const Win32Timer&) = delete;
  Win32Timer& operator=(const Win32Timer&) = delete;

  void setInterval(int milliseconds) override;
  int interval() const override { return interval_; }
  void setEnabled(bool enabled) override;
  bool enabled() const override { return enabled_; }
  void setOnTimer(std::function<void()> handler) override { handler_ = std::move(handler); }

  void fire();

 private:
  void restart();

  void* window_ = nullptr;  // HWND
  int interval_ = 1000;
  bool enabled_ = false;
  std::function<void()> handler_;
};

}  // namespace kelvara::platform
