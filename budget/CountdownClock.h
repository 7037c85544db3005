#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace kelvara {

class RemainingTimeStore;
namespace platform {
class CommandLauncher;
class ElapsedClock;
class MessagePump;
class Pointer;
class Timer;
}  // namespace platform
namespace ui {
class TextControl;
}  // namespace ui

struct ClockCommands {
  std::vector<std::string> powerOff;
  std::vector<std::string> wakeScreen;
};

struct ClockOutputs {
  std::function<void(const std::string&)> statusText;
  std::function<void()> showWindowRequest;
};

// Takes the seconds that passed off the display once a second, stores the result, warns at one
// minute and powers the machine off at zero. Running freely that is one second a tick; a process
// that was stopped or starved takes the whole stall off at its next tick.
class CountdownClock {
 public:
  CountdownClock(platform::Timer& timer, ui::TextControl& display, RemainingTimeStore& store,
                 platform::MessagePump& pump, const platform::ElapsedClock& elapsed,
                 platform::Pointer& pointer, platform::CommandLauncher& launcher, ClockCommands commands,
                 ClockOutputs outputs);

  // Starting a running clock changes nothing; a stopped one counts afresh from now.
  void start();
  void stop();
  bool running() const;

  // The handler of the window's Timer1.
  void Timer1Timer();

 private:
  struct Counted {
    std::exception_ptr storeError;  // the store's write failed
    bool crossedOneMinute = false;  // jumped from above 001:00 to below it
    std::string shown;
  };

  int secondsDue();
  // before: the seconds left before the tick.
  Counted count(int before, int seconds);
  void runOut();
  void warnOneMinuteLeft();

  platform::Timer& timer_;
  ui::TextControl& display_;
  RemainingTimeStore& store_;
  platform::MessagePump& pump_;
  const platform::ElapsedClock& elapsed_;
  platform::Pointer& pointer_;
  platform::CommandLauncher& launcher_;
  ClockCommands commands_;
  ClockOutputs outputs_;
  std::int64_t startedAt_ = 0;
  std::int64_t secondsTaken_ = 0;
};

}  // namespace kelvara
