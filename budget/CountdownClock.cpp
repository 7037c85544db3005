#include "budget/CountdownClock.h"

#include "budget/RemainingTimeStore.h"
#include "budget/RemainingTimeText.h"
#include "platform/CommandLauncher.h"
#include "platform/ElapsedClock.h"
#include "platform/MessagePump.h"
#include "platform/Pointer.h"
#include "platform/Timer.h"
#include "ui/controls/TextControl.h"

#include <algorithm>

namespace kelvara {

namespace {

constexpr int kOneMinute = 60;
// A timer may fire a little before its second is full; such a tick still counts its second.
constexpr std::int64_t kEarlyTick = 100;

}  // namespace

CountdownClock::CountdownClock(platform::Timer& timer, ui::TextControl& display, RemainingTimeStore& store,
                               platform::MessagePump& pump, const platform::ElapsedClock& elapsed,
                               platform::Pointer& pointer, platform::CommandLauncher& launcher,
                               ClockCommands commands, ClockOutputs outputs)
    : timer_(timer),
      display_(display),
      store_(store),
      pump_(pump),
      elapsed_(elapsed),
      pointer_(pointer),
      launcher_(launcher),
      commands_(std::move(commands)),
      outputs_(std::move(outputs)) {
  timer_.setEnabled(false);
  timer_.setInterval(1000);
}

void CountdownClock::start() {
  // Not again while running: a restart would drop the part of a second under way, and pressing
  // "开始倒计时" often enough would never let a second pass.
  if (timer_.enabled()) return;
  startedAt_ = elapsed_.milliseconds();
  secondsTaken_ = 0;
  timer_.setEnabled(true);
}

void CountdownClock::stop() {
  timer_.setEnabled(false);
}

bool CountdownClock::running() const {
  return timer_.enabled();
}

// The whole seconds since the start that no tick has taken off yet; the fraction waits for the
// next tick.
int CountdownClock::secondsDue() {
  const std::int64_t passed = (elapsed_.milliseconds() - startedAt_ + kEarlyTick) / 1000;
  const std::int64_t due = std::max<std::int64_t>(0, passed - secondsTaken_);
  return static_cast<int>(std::min<std::int64_t>(due, remaining_time::kMostSeconds));
}

void CountdownClock::Timer1Timer() {
  const std::string remaining = display_.text();
  Counted counted;
  if (remaining != remaining_time::kRunOut) {
    // A text no tick can read stays as it is, and no time is taken for it.
    const int before = remaining_time::totalSeconds(remaining);
    const int seconds = secondsDue();
    if (seconds == 0) return;
    counted = count(before, seconds);
  } else {
    runOut();
  }
  const std::string shown = display_.text();
  if (shown == remaining_time::kOneMinute || (counted.crossedOneMinute && shown == counted.shown))
    warnOneMinuteLeft();
  // A store that cannot be written loses the record of the seconds, never the seconds: the count,
  // the warning and the power-off go on, and the error is reported after them.
  if (counted.storeError) std::rethrow_exception(counted.storeError);
}

CountdownClock::Counted CountdownClock::count(int before, int seconds) {
  const int after = std::max(0, before - seconds);
  secondsTaken_ += seconds;
  outputs_.statusText(remaining_time::countingHint(after));
  Counted counted;
  counted.shown = remaining_time::fromSeconds(after);
  counted.crossedOneMinute = before > kOneMinute && after < kOneMinute;
  display_.setText(counted.shown);
  try {
    store_.updateRemaining(counted.shown);
  } catch (...) {
    counted.storeError = std::current_exception();
  }
  pump_.processPendingMessages();
  return counted;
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
