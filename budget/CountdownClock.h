#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace kelvara {

class SettingsStore;
namespace platform {
class CommandLauncher;
class ElapsedClock;
class Pointer;
}  // namespace platform
namespace ui {
class MessagePump;
class TextControl;
class Timer;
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
  CountdownClock(ui::Timer& timer, ui::TextControl& display, SettingsStore& store, ui::MessagePump& pump,
                 const platform::ElapsedClock& elapsed, platform::Pointer& pointer,
                 platform::CommandLauncher& launcher, ClockCommands commands, ClockOutputs outputs);

  // Starting a running clock changes nothing; a stopped one counts afresh from now.
  void start();
  void stop();
  bool running() const;

  // The handler of Timer1.
  void Timer1Timer();

 private:
  struct Counted {
    std::exception_ptr storeError;  // the store's write failed
    bool crossedOneMinute = false;  // jumped from above 001:00 to below it
    std::string shown;
  };

  int secondsDue();
  Counted count(const std::string& remaining, int seconds);
  void runOut();
  void warnOneMinuteLeft();

  ui::Timer& Timer1;
  ui::TextControl& display_;
  SettingsStore& store_;
  ui::MessagePump& pump_;
  const platform::ElapsedClock& elapsed_;
  platform::Pointer& pointer_;
  platform::CommandLauncher& launcher_;
  ClockCommands commands_;
  ClockOutputs outputs_;
  std::int64_t startedAt_ = 0;
  std::int64_t secondsTaken_ = 0;
};

}  // namespace kelvara
