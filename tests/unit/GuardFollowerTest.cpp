/*
 * Feeds guard reports to a form built on fakes and checks the clock text, timer, hint, caption,
 * message boxes and power-off commands that follow. Reports are pushed with f.guard.tell while the
 * form runs, or lie in f.guard.view for FormCreate to ask for. Time passes only when a test calls
 * tick. The table tests build a new FormFixture for each case, so cases do not affect one another,
 * while the steps inside a case build on the state left by the step before.
 */
#include "tests/support/FormFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::test {
namespace {

constexpr const char* kCaption = "距离今天关机时间还有(分:秒)：";
constexpr const char* kExemptCaption = "这个账户没有时间限制";
constexpr const char* kPaused = "Kelvara已暂停";
constexpr const char* kExemptHint = "Kelvara：这个账户没有时间限制";

// The braces fill GuardToday by position: after the leading true come the seconds left, paused,
// exempt, the request's id and its state. A change in the order of those members changes what
// these four helpers mean.
platform::GuardToday counting(int remaining) {
  return {true, remaining, false, false, 0, ""};
}
platform::GuardToday paused(int remaining) {
  return {true, remaining, true, false, 0, ""};
}
platform::GuardToday exempt() {
  return {true, 0, false, true, 0, ""};
}
platform::GuardToday answered(int remaining, std::uint32_t id, std::string state) {
  return {true, remaining, false, false, id, std::move(state)};
}

// The real clock only ticks while enabled.
void tick(FormFixture& f) {
  if (f.view->timer1.enabled()) f.view->timer1.fire();
}

// Counts launches that equal the configured power-off command, so other programs the form starts
// do not disturb the figure.
int powerOffs(const FormFixture& f) {
  return static_cast<int>(
      std::count(f.launcher.started.begin(), f.launcher.started.end(), f.settings.powerOffCommand));
}

// One thing that happens, and what the window shows after it.
struct Step {
  const char* what;
  std::function<void(FormFixture&)> action;
  std::string display;
  bool running;
  std::string hint;
  std::string caption = kCaption;
};

// The view is captured by value because the argument is a temporary that is gone long before the
// stored step runs.
std::function<void(FormFixture&)> tell(const platform::GuardToday& view) {
  return [view](FormFixture& f) { f.guard.tell(view); };
}
const std::function<void(FormFixture&)> aTick = [](FormFixture& f) { tick(f); };
const std::function<void(FormFixture&)> parentPauses = [](FormFixture& f) {
  f.view->editCode.type("580917");
  f.view->editCodeButton.click();
};
const std::function<void(FormFixture&)> startPressed = [](FormFixture& f) { f.view->buttonBegin.click(); };

struct NewsCase {
  const char* name;
  std::vector<Step> steps;
};

TEST(GuardFollower, WhatTheWindowDoesWithTheGuardsNews) {
  // Every case starts at 120:00, or 7200 seconds. News within two seconds of the shown count is
  // taken for the same count: at 7199, both 7201 and 7197 leave 119:59 standing, while 7196 is
  // three away and moves the clock to 119:56. Without that slack the display would jump whenever
  // form and guard tick at slightly different moments.
  const std::vector<NewsCase> cases{
      {"time given while counting",
       {{"a tick", aTick, "119:59", true, "距离关机还有119分59秒"},
        {"15 minutes given", tell(counting(7199 + 900)), "134:59", true, "距离关机还有134分59秒"},
        {"a tick", aTick, "134:58", true, "距离关机还有134分58秒"}}},
      {"the same count a tick or two apart",
       {{"a tick", aTick, "119:59", true, "距离关机还有119分59秒"},
        {"two seconds more", tell(counting(7201)), "119:59", true, "距离关机还有119分59秒"},
        {"two seconds less", tell(counting(7197)), "119:59", true, "距离关机还有119分59秒"},
        {"three seconds less", tell(counting(7196)), "119:56", true, "距离关机还有119分56秒"}}},
      {"a new plan takes time away",
       {{"30 minutes left", tell(counting(1800)), "030:00", true, "距离关机还有30分0秒"},
        {"a tick", aTick, "029:59", true, "距离关机还有29分59秒"}}},
      {"the parent's command pauses and resumes",
       {{"a tick", aTick, "119:59", true, "距离关机还有119分59秒"},
        {"paused", tell(paused(7199)), "119:59", false, kPaused},
        {"paused, time given", tell(paused(7199 + 600)), "129:59", false, kPaused},
        {"resumed", tell(counting(7199 + 600)), "129:59", true, kPaused},
        {"a tick", aTick, "129:58", true, "距离关机还有129分58秒"}}},
      {"the window's own pause outlasts news that is no resume",
       {{"paused with the password", parentPauses, "120:00", false, kPaused},
        {"the guard did not take the pause", tell(counting(7200)), "120:00", false, kPaused},
        {"time given", tell(counting(7800)), "130:00", false, kPaused},
        {"the start button", startPressed, "130:00", true, kPaused},
        {"a tick", aTick, "129:59", true, "距离关机还有129分59秒"}}},
      {"exempted, then limited again",
       {{"exempt", tell(exempt()), "不限时", false, kExemptHint, kExemptCaption},
        {"the start button", startPressed, "不限时", false, kExemptHint, kExemptCaption},
        {"exempt still", tell(exempt()), "不限时", false, kExemptHint, kExemptCaption},
        {"limited", tell(counting(1800)), "030:00", true, "距离关机还有30分0秒"},
        {"a tick", aTick, "029:59", true, "距离关机还有29分59秒"}}},
      {"exempted while paused, limited while paused",
       {{"paused", tell(paused(7200)), "120:00", false, kPaused},
        {"exempt", tell({true, 7200, true, true, 0, ""}), "不限时", false, kExemptHint, kExemptCaption},
        {"limited, paused", tell(paused(7200)), "120:00", false, kPaused},
        {"resumed", tell(counting(7200)), "120:00", true, kPaused}}},
      {"no guard",
       {{"an empty view", tell({}), "120:00", true, "Kelvara"},
        {"a tick", aTick, "119:59", true, "距离关机还有119分59秒"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FormFixture f;
    f.form->FormCreate();
    // The hint is checked apart from the timer because the two do not change together. A resume
    // restarts the timer at once but leaves the paused hint until the next tick, while news that
    // moves a running count rewrites the hint immediately.
    for (const auto& step : c.steps) {
      SCOPED_TRACE(step.what);
      step.action(f);
      EXPECT_EQ(f.view->textTime.text(), step.display);
      EXPECT_EQ(f.view->timer1.enabled(), step.running);
      EXPECT_EQ(f.form->statusText(), step.hint);
      EXPECT_EQ(f.view->list1_1.text(), step.caption);
    }
    EXPECT_EQ(powerOffs(f), 0);
    // The streamed front() is evaluated only after the check has failed, so it never runs on an
    // empty list.
    EXPECT_TRUE(f.view->messages.shown.empty()) << f.view->messages.shown.front().text;
  }
}

TEST(GuardFollower, TimeGivenAfterTheCountRanOutCountsAgain) {
  FormFixture f;
  f.form->FormCreate();
  // Writing the clock text shortens the day to one second. Two ticks then have to give exactly one
  // power-off and a stopped timer.
  f.view->textTime.setText("000:01");
  tick(f);
  tick(f);
  ASSERT_EQ(powerOffs(f), 1);
  ASSERT_FALSE(f.view->timer1.enabled());

  // Zero seconds must not wake the stopped timer; 900 must, and with the hint renewed at once. The
  // power-off count stays at one to the end, so the new time does not repeat the earlier command.
  f.guard.tell(counting(0));
  EXPECT_FALSE(f.view->timer1.enabled()) << "nothing given, nothing to count";
  f.guard.tell(counting(900));
  EXPECT_EQ(f.view->textTime.text(), "015:00");
  EXPECT_TRUE(f.view->timer1.enabled());
  EXPECT_EQ(f.form->statusText(), "距离关机还有15分0秒");
  tick(f);
  EXPECT_EQ(f.view->textTime.text(), "014:59");
  EXPECT_EQ(powerOffs(f), 1);
}

// The guard is asked before the first tick: an exempt account with a spent store never runs out.
TEST(GuardFollower, AtStartAnExemptAccountDoesNotRunOut) {
  struct Case {
    const char* name;
    platform::GuardToday view;
    std::string display;
    std::string caption;
    int powerOffs;
  };
  for (const auto& c :
       {Case{"exempt", exempt(), "不限时", kExemptCaption, 0},
        Case{"exempt while paused", {true, 0, true, true, 0, ""}, "不限时", kExemptCaption, 0},
        Case{"counted", counting(0), "000:00", kCaption, 1}, Case{"no guard", {}, "000:00", kCaption, 1}}) {
    SCOPED_TRACE(c.name);
    FormFixture f;
    f.form->FormCreate();
    // The spent count is written between two runs of the form, and the second FormCreate is the
    // start under test. The guard's view has to be in place before it, since the form asks during
    // FormCreate, and the question counter is zeroed so that the first run's question is left out.
    f.storeFile().exec("update SetTable set Resttime='000:00'");
    f.recreate();
    f.guard.view = c.view;
    f.guard.todayQuestions = 0;
    f.form->FormCreate();
    EXPECT_EQ(f.guard.todayQuestions, 1);
    for (int i = 0; i < 3; ++i)
      tick(f);
    EXPECT_EQ(f.view->textTime.text(), c.display);
    EXPECT_EQ(f.view->list1_1.text(), c.caption);
    EXPECT_EQ(powerOffs(f), c.powerOffs);
    EXPECT_TRUE(f.guard.calls.empty()) << "the question at start announces nothing";
  }
}

TEST(GuardFollower, TheChildAsksAndHearsTheAnswerOnce) {
  using platform::GuardAnswer;
  struct Case {
    const char* name;
    platform::GuardRequest request;
    const char* said;
    std::vector<platform::GuardToday> news;
    std::vector<std::string> saidLater;
  };
  // An answer is announced only if its id is that of the form's own request, and only once. With
  // request 5, the "open" report is silent, the first "given 15" opens a box and its repeat does
  // not. With request 6, answers to 5 and 7 say nothing, nor does an old answer after a request
  // that was turned down.
  const std::vector<Case> cases{
      {"given",
       {GuardAnswer::Accepted, 5},
       "已向家长申请更多时间，请等待回复",
       {answered(7200, 5, "open"), answered(7200 + 900, 5, "given 15"), answered(7200 + 900, 5, "given 15")},
       {"家长多给了15分钟"}},
      {"refused",
       {GuardAnswer::Accepted, 6},
       "已向家长申请更多时间，请等待回复",
       {answered(7200, 6, "refused"), answered(7200, 6, "refused")},
       {"家长没有同意"}},
      {"another request's answer",
       {GuardAnswer::Accepted, 6},
       "已向家长申请更多时间，请等待回复",
       {answered(7200, 5, "given 10"), answered(7200, 7, "refused")},
       {}},
      {"too soon",
       {GuardAnswer::TooSoon, 0},
       "刚刚申请过，请过几分钟再试",
       {answered(7200, 4, "refused")},
       {}},
      {"no guard", {GuardAnswer::NoGuard, 0}, "没有找到 Kelvara 守护服务，无法申请", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FormFixture f;
    f.form->FormCreate();
    f.guard.request = c.request;
    ASSERT_EQ(f.notifyArea.count(FakeNotifyArea::Kind::Add), 1u);
    ASSERT_EQ(f.form->trayIcon().PopupMenu(), &f.view->popupMenu1);
    ASSERT_TRUE(f.view->popupMenu1.choose("申请更多时间"));
    EXPECT_EQ(f.guard.calls, (std::vector<FakeGuardChannel::Call>{{"Ask", {}}}));
    ASSERT_EQ(f.view->messages.shown.size(), 1u);
    EXPECT_EQ(f.view->messages.shown[0].text, c.said);
    EXPECT_EQ(f.view->messages.shown[0].caption, "提示");
    EXPECT_EQ(f.view->messages.shown[0].kind, ui::MessageKind::Information);
    for (const auto& view : c.news)
      f.guard.tell(view);
    std::vector<std::string> later;
    // Starts at 1 because box 0 is the immediate reply to the request, checked above.
    for (std::size_t i = 1; i < f.view->messages.shown.size(); ++i)
      later.push_back(f.view->messages.shown[i].text);
    EXPECT_EQ(later, c.saidLater);
    EXPECT_TRUE(f.view->timer1.enabled()) << "a box holds no count";
  }
}

// The tray icon's right click opens the menu that holds the request.
TEST(GuardFollower, TheTrayIconsMenuHoldsTheRequest) {
  FormFixture f;
  f.form->FormCreate();
  const auto window = f.notifyArea.last().window;
  const auto callback = f.notifyArea.last().callbackMessage;
  // The messages go to the window and callback the icon registered. Button down and up together
  // must open one popup, not one for each message.
  f.notifyArea.send(window, callback, 0, platform::wm::RButtonDown);
  f.notifyArea.send(window, callback, 0, platform::wm::RButtonUp);
  EXPECT_EQ(f.view->popupMenu1.popups.size(), 1u);
  ASSERT_EQ(f.view->popupMenu1.items.size(), 1u);
  EXPECT_EQ(f.view->popupMenu1.items[0].caption, "申请更多时间");
}

}  // namespace
}  // namespace kelvara::test
