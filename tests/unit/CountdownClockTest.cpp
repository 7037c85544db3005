#include "budget/ConversionError.h"
#include "budget/CountdownClock.h"
#include "tests/support/FakeRemainingTimeStore.h"
#include "tests/support/FormFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kelvara::test {
namespace {

struct TickCase {
  std::string display;
  std::string displayAfter;
  std::string statusAfter;
  bool stored;  // the new display reached the store
  bool warns;
  bool runsOut;

  friend void PrintTo(const TickCase& c, std::ostream* os) { *os << '"' << c.display << '"'; }
};

class TickTest : public ::testing::TestWithParam<TickCase> {};

TEST_P(TickTest, OneTick) {
  const TickCase& c = GetParam();
  FormFixture f;
  f.form->FormCreate();
  f.view->showRequests = 0;
  f.storeFile().exec("update SetTable set Resttime='untouched'");
  f.view->textTime.setText(c.display);

  f.view->timer1.fire();

  EXPECT_EQ(f.view->textTime.text(), c.displayAfter);
  EXPECT_EQ(f.form->statusText(), c.statusAfter);
  EXPECT_EQ(f.storeFile().row()[4], c.stored ? c.displayAfter : "untouched");
  EXPECT_EQ(f.view->pump.calls, c.stored ? 1 : 0);
  EXPECT_EQ(f.view->showRequests, c.warns ? 1 : 0);

  std::vector<std::pair<int, int>> moves;
  std::vector<std::vector<std::string>> started;
  if (c.runsOut) {
    moves.emplace_back(20, 20);
    started = {f.settings.wakeScreenCommand, f.settings.powerOffCommand};
  }
  if (c.warns) {
    moves.emplace_back(120, 120);
    started.push_back(f.settings.wakeScreenCommand);
  }
  EXPECT_EQ(f.pointer.moves, moves);
  EXPECT_EQ(f.launcher.started, started);
  EXPECT_EQ(f.view->timer1.enabled(), !c.runsOut);
}

INSTANTIATE_TEST_SUITE_P(
    Clock, TickTest,
    ::testing::Values(TickCase{"120:00", "119:59", "距离关机还有119分59秒", true, false, false},
                      TickCase{"119:06", "119:05", "距离关机还有119分5秒", true, false, false},
                      TickCase{"100:00", "099:59", "距离关机还有99分59秒", true, false, false},
                      TickCase{"010:00", "009:59", "距离关机还有9分59秒", true, false, false},
                      TickCase{"000:01", "000:00", "距离关机还有0分0秒", true, false, false},
                      TickCase{"001:01", "001:00", "距离关机还有1分0秒", true, true, false},
                      TickCase{"001:00", "000:59", "距离关机还有0分59秒", true, false, false},
                      TickCase{"000:00", "000:00", "Kelvara", false, false, true}));

TEST(ClockErrors, ADisplayThatDoesNotParseChangesNothing) {
  for (const std::string display : {"12a:00", "120:5x", "", "12:00", "+12:00", "120:", "000:0", "000 00",
                                    "000:00x", "000:60", "0-1:59"}) {
    FormFixture f;
    f.form->FormCreate();
    f.view->textTime.setText(display);
    f.view->timer1.fire();
    EXPECT_EQ(f.view->textTime.text(), display);
    EXPECT_EQ(f.form->statusText(), "Kelvara") << "the hint keeps its start-up text";
    EXPECT_EQ(f.storeFile().row()[4], "120:00");
    EXPECT_TRUE(f.view->timer1.enabled()) << display;
    ASSERT_EQ(f.view->messages.shown.size(), 1u) << display;
    EXPECT_NE(f.view->messages.shown[0].text.find("is not a valid integer value"), std::string::npos);
  }
}

// A store that cannot be written loses the record of the second, not the second: the count, the
// warning and the power-off go on, and the error is reported.
TEST(ClockErrors, AStoreThatCannotBeWrittenDoesNotStopTheLimit) {
  FormFixture f;
  f.form->FormCreate();
  f.view->showRequests = 0;
  f.view->textTime.setText("001:01");
  f.makeStoreUnopenable();

  f.view->timer1.fire();

  EXPECT_EQ(f.view->textTime.text(), "001:00");
  EXPECT_EQ(f.form->statusText(), "距离关机还有1分0秒");
  EXPECT_EQ(f.view->pump.calls, 1) << "pending events still run";
  EXPECT_EQ(f.view->showRequests, 1) << "the warning of a failed tick still comes";
  EXPECT_EQ(f.launcher.started, std::vector<std::vector<std::string>>{f.settings.wakeScreenCommand});
  EXPECT_TRUE(f.view->timer1.enabled());
  ASSERT_EQ(f.view->messages.shown.size(), 1u);
  EXPECT_NE(f.errors.str().find("Kelvara: "), std::string::npos);

  f.view->textTime.setText("000:01");
  f.view->timer1.fire();
  EXPECT_EQ(f.view->textTime.text(), "000:00");
  f.view->timer1.fire();
  EXPECT_EQ(f.launcher.started.back(), f.settings.powerOffCommand);
  EXPECT_FALSE(f.view->timer1.enabled());
}

TEST(ClockErrors, ARepeatingErrorShowsOneBoxAtATime) {
  FormFixture f;
  f.form->FormCreate();
  f.makeStoreUnopenable();
  // Ticks keep coming while the first error's box is open.
  f.view->messages.whileOpen = [&] {
    for (int i = 0; i < 3; ++i)
      f.view->timer1.fire();
  };

  f.view->timer1.fire();

  EXPECT_EQ(f.view->messages.shown.size(), 1u);
  EXPECT_EQ(f.view->textTime.text(), "119:56") << "the count goes on on screen";
  std::size_t logged = 0;
  for (std::size_t at = 0; (at = f.errors.str().find("Kelvara: ", at)) != std::string::npos; ++at)
    ++logged;
  EXPECT_EQ(logged, 4u);
}

TEST(ClockEvents, APauseDuringTheTickIsSeenByTheMinuteTest) {
  FormFixture f;
  f.form->FormCreate();
  f.view->showRequests = 0;
  f.view->textTime.setText("001:01");
  // A save inside the tick's message processing puts a new budget on the display.
  f.view->pump.pending = [&] { f.view->textTime.setText("045:00"); };
  f.view->timer1.fire();
  EXPECT_EQ(f.view->showRequests, 0);
}

// Time on the elapsed clock, not timer events: a tick takes off the whole seconds that passed since
// the last one, the fraction waits, and a stall is taken off at once.
struct TimelineStep {
  enum Kind { Tick, Pause, Resume } kind;
  std::int64_t wait;  // milliseconds that pass before the step
  const char* displayAfter;
};

struct TimelineCase {
  const char* name;
  const char* start;
  std::vector<TimelineStep> steps;
  int warnings;
  int powerOffs;
  const char* storedAtEnd;

  friend void PrintTo(const TimelineCase& c, std::ostream* os) { *os << c.name; }
};

// The clock alone, over fakes: no window and no database.
class Timeline : public ::testing::TestWithParam<TimelineCase> {
 protected:
  FakeTimer timer;
  FakeTextControl display{"120:00"};
  FakeRemainingTimeStore store;
  FakeMessagePump pump;
  FakeElapsedClock elapsed;
  FakePointer pointer;
  FakeCommandLauncher launcher;
  int warnings = 0;
  CountdownClock clock{timer,
                       display,
                       store,
                       pump,
                       elapsed,
                       pointer,
                       launcher,
                       {{"/recorder/poweroff"}, {"/recorder/wake-screen"}},
                       {[](const std::string&) {}, [this] { ++warnings; }}};
  void SetUp() override {
    timer.setOnTimer([this] { clock.Timer1Timer(); });
  }
};

TEST_P(Timeline, TheSecondsThatPassAreTakenOff) {
  const TimelineCase& c = GetParam();
  display.setText(c.start);
  clock.start();
  for (const auto& step : c.steps) {
    elapsed.advance(step.wait);
    if (step.kind == TimelineStep::Tick)
      timer.fire();
    else if (step.kind == TimelineStep::Pause)
      clock.stop();
    else
      clock.start();
    EXPECT_EQ(display.text(), step.displayAfter);
  }
  EXPECT_EQ(warnings, c.warnings);
  int powerOffs = 0;
  for (const auto& command : launcher.started)
    if (command == std::vector<std::string>{"/recorder/poweroff"}) ++powerOffs;
  EXPECT_EQ(powerOffs, c.powerOffs);
  ASSERT_FALSE(store.written.empty());
  EXPECT_EQ(store.written.back(), c.storedAtEnd);
}

using S = TimelineStep;
INSTANTIATE_TEST_SUITE_P(
    Clock, Timeline,
    ::testing::Values(
        TimelineCase{"FreeRunning",
                     "120:00",
                     {{S::Tick, 1000, "119:59"}, {S::Tick, 1000, "119:58"}, {S::Tick, 1000, "119:57"}},
                     0,
                     0,
                     "119:57"},
        TimelineCase{"EarlyAndLateTicks",
                     "120:00",
                     {{S::Tick, 950, "119:59"},
                      {S::Tick, 1050, "119:58"},
                      {S::Tick, 1400, "119:57"},
                      {S::Tick, 400, "119:57"},
                      {S::Tick, 200, "119:56"}},
                     0,
                     0,
                     "119:56"},
        TimelineCase{"TenMinuteStall",
                     "120:00",
                     {{S::Tick, 1000, "119:59"}, {S::Tick, 600000, "109:59"}, {S::Tick, 1000, "109:58"}},
                     0,
                     0,
                     "109:58"},
        TimelineCase{"StallOverTheLastMinute",
                     "001:30",
                     {{S::Tick, 1000, "001:29"}, {S::Tick, 40000, "000:49"}, {S::Tick, 1000, "000:48"}},
                     1,
                     0,
                     "000:48"},
        TimelineCase{"StallOntoTheLastMinute",
                     "001:05",
                     {{S::Tick, 5000, "001:00"}, {S::Tick, 1000, "000:59"}},
                     1,
                     0,
                     "000:59"},
        TimelineCase{"StallPastZero",
                     "000:20",
                     {{S::Tick, 1000, "000:19"}, {S::Tick, 30000, "000:00"}, {S::Tick, 1000, "000:00"}},
                     0,
                     1,
                     "000:00"},
        TimelineCase{"PauseThenResumeAfterAnHour",
                     "010:00",
                     {{S::Tick, 1000, "009:59"},
                      {S::Pause, 400, "009:59"},
                      {S::Resume, 3600000, "009:59"},
                      {S::Tick, 1000, "009:58"}},
                     0,
                     0,
                     "009:58"},
        TimelineCase{"StartedAtTheLastMinute",
                     "001:00",
                     {{S::Tick, 1000, "000:59"}, {S::Tick, 5000, "000:54"}},
                     0,
                     0,
                     "000:54"}),
    [](const auto& p) { return p.param.name; });

TEST(ClockEvents, ResumingARunningCountLosesNoPartOfASecond) {
  FormFixture f;
  f.form->FormCreate();
  FakeElapsedClock unmoved;
  f.view->timer1.advances(unmoved);
  // A press on "开始倒计时" every 0.9 s must not keep the second from passing.
  for (int i = 0; i < 10; ++i) {
    f.elapsed.advance(900);
    f.view->buttonBegin.click();
    f.view->timer1.fire();
  }
  EXPECT_EQ(f.view->textTime.text(), "119:51");
}

TEST(ClockEvents, TheTimerTicksOncePerSecond) {
  FormFixture f;
  EXPECT_FALSE(f.view->timer1.enabled()) << "stopped until start-up starts it";
  EXPECT_EQ(f.view->timer1.interval(), 1000);
}

}  // namespace
}  // namespace kelvara::test
