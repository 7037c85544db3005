#include "budget/CountdownClock.h"

#include "budget/RemainingTimeText.h"
#include "budget/SettingsStore.h"
#include "platform/CommandLauncher.h"
#include "platform/Pointer.h"
#include "ui/MessagePump.h"
#include "ui/TextControl.h"
#include "ui/Timer.h"

namespace kelvara {

CountdownClock::CountdownClock(ui::Timer& timer, ui::TextControl& display, SettingsStore& store,
                               ui::MessagePump& pump, platform::Pointer& pointer,
                               platform::CommandLauncher& launcher, ClockCommands commands,
                               ClockOutputs outputs)
    : Timer1(timer),
      display_(display),
      store_(store),
      pump_(pump),
      pointer_(pointer),
      launcher_(launcher),
      commands_(std::move(commands)),
      outputs_(std::move(outputs)) {
  Timer1.setEnabled(false);
  Timer1.setInterval(1000);
}

void CountdownClock::start() {
  Timer1.setEnabled(true);
}

void CountdownClock::stop() {
  Timer1.setEnabled(false);
}

bool CountdownClock::running() const {
  return Timer1.enabled();
}

void CountdownClock::Timer1Timer() {
  const std::string remaining = display_.text();
  if (remaining != remaining_time::kRunOut)
    countOneSecond(remaining);
  else
    runOut();
  if (display_.text() == remaining_time::kOneMinute) warnOneMinuteLeft();
}

void CountdownClock::countOneSecond(const std::string& remaining) {
  int minutes = remaining_time::minutesOf(remaining);
  int seconds = remaining_time::secondsOf(remaining);
  if (seconds == 0) {
    seconds = 59;
    --minutes;
  } else {
    --seconds;
  }
  outputs_.statusText("距离关机还有" + std::to_string(minutes) + "分" + std::to_string(seconds) + "秒");
  const std::string next = remaining_time::format(minutes, seconds);
  display_.setText(next);
  store_.updateRemaining(next);
  pump_.processPendingMessages();
}

void CountdownClock::runOut() {
  pointer_.moveTo(20, 20);
  launcher_.startHidden(commands_.wakeScreen);
  launcher_.startHidden(commands_.powerOff);
  stop();
}

void CountdownClock::warnOneMinuteLeft() {
  pointer_.moveTo(120, 120);
  launcher_.startHidden(commands_.wakeScreen);
  outputs_.showWindowRequest();
}

}  // namespace kelvara
