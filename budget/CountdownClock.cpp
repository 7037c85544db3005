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
  std::exception_ptr storeError;
  if (remaining != remaining_time::kRunOut)
    storeError = countOneSecond(remaining);
  else
    runOut();
  if (display_.text() == remaining_time::kOneMinute) warnOneMinuteLeft();
  // A store that cannot be written loses the second's record, never the second itself: the
  // count, the warning and the power-off go on, and the error is reported after them.
  if (storeError) std::rethrow_exception(storeError);
}

std::exception_ptr CountdownClock::countOneSecond(const std::string& remaining) {
  auto [minutes, seconds] = remaining_time::parse(remaining);
  if (seconds == 0) {
    seconds = 59;
    --minutes;
  } else {
    --seconds;
  }
  outputs_.statusText("距离关机还有" + std::to_string(minutes) + "分" + std::to_string(seconds) + "秒");
  const std::string next = remaining_time::format(minutes, seconds);
  display_.setText(next);
  std::exception_ptr storeError;
  try {
    store_.updateRemaining(next);
  } catch (...) {
    storeError = std::current_exception();
  }
  pump_.processPendingMessages();
  return storeError;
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
