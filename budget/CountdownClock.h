#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace kelvara {

class SettingsStore;
namespace platform {
class CommandLauncher;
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

// Takes a second off the display once a second, stores it, warns at one minute and powers the
// machine off at zero. The display text is its only state.
class CountdownClock {
 public:
  CountdownClock(ui::Timer& timer, ui::TextControl& display, SettingsStore& store, ui::MessagePump& pump,
                 platform::Pointer& pointer, platform::CommandLauncher& launcher, ClockCommands commands,
                 ClockOutputs outputs);

  void start();
  void stop();
  bool running() const;

  // The handler of Timer1.
  void Timer1Timer();

 private:
  // The store's error, if its write failed.
  std::exception_ptr countOneSecond(const std::string& remaining);
  void runOut();
  void warnOneMinuteLeft();

  ui::Timer& Timer1;
  ui::TextControl& display_;
  SettingsStore& store_;
  ui::MessagePump& pump_;
  platform::Pointer& pointer_;
  platform::CommandLauncher& launcher_;
  ClockCommands commands_;
  ClockOutputs outputs_;
};

}  // namespace kelvara
