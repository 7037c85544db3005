#include "tests/support/FormFixture.h"
#include "tests/ui/GuardStandIn.h"
#include "ui/qt/QtGuardChannel.h"

#include <gtest/gtest.h>
#include <QDBusConnection>
#include <QTest>

#include <optional>

#include <chrono>
#include <sstream>
#include <vector>

namespace kelvara::test {
namespace {

constexpr int kPatienceMs = 10000;
constexpr const char* kGuardToken = "guard$5f1c9e02";
constexpr const char* kRefused = "org.kelvara.Guard.Error.Refused";
// The guard's own text is left out, as it quotes the password.
constexpr const char* kRefusalLine =
    "Kelvara: the guard did not take an announcement: org.kelvara.Guard.Error.Refused";

QString busAddress() {
  return qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
}

platform::GuardToday guardView(int remaining, bool paused, bool exempt, std::uint32_t requestId,
                               std::string requestState) {
  return {true, remaining, paused, exempt, requestId, std::move(requestState)};
}

void expectSameView(const platform::GuardToday& seen, const platform::GuardToday& expected) {
  EXPECT_EQ(seen.guard, expected.guard);
  EXPECT_EQ(seen.remainingSeconds, expected.remainingSeconds);
  EXPECT_EQ(seen.paused, expected.paused);
  EXPECT_EQ(seen.exempt, expected.exempt);
  EXPECT_EQ(seen.requestId, expected.requestId);
  EXPECT_EQ(seen.requestState, expected.requestState);
}

// The views the channel's news brought, in order.
struct News {
  explicit News(qt::QtGuardChannel& channel) {
    channel.follow([this](const platform::GuardToday& view) { views.push_back(view); });
  }
  bool waitFor(std::size_t count) const {
    return QTest::qWaitFor([&] { return views.size() >= count; }, kPatienceMs);
  }
  std::vector<platform::GuardToday> views;
};

// The form over the fakes, announcing through the real channel on the private bus.
class GuardChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.form->FormCreate();
    f.view->timer1.fire();
  }
  FakeMainWindowView& v() { return *f.view; }
  void pause(const std::string& password) {
    v().editCode.type(password);
    v().editCodeButton.click();
  }
  void save(const std::string& password) {
    v().editCodeSet.type(password);
    v().editCodeSet.leave();
    v().buttonSave.click();
  }
  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    std::istringstream in(log.str());
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }
  // Answers come in the order of the calls: once the refusal of a last call is written, every
  // earlier answer has been taken.
  void refuseALastPause(GuardStandIn& guard) {
    guard.refuseWith(kRefused, "not now, 580917");
    pause("580917");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !log.str().empty(); }, kPatienceMs));
  }

  std::ostringstream log;
  qt::QtGuardChannel channel{log};
  FormFixture f{&channel};
};

TEST(GuardChannel, ConnectsToTheBusWhenTheWindowStartsAndNotBefore) {
  // Qt's own name for its shared system bus connection.
  const auto connected = [] {
    return QDBusConnection(QStringLiteral("qt_default_system_bus")).isConnected();
  };
  if (connected()) GTEST_SKIP() << "an earlier test of this process connected already";
  std::ostringstream log;
  qt::QtGuardChannel channel(log);
  FormFixture f(&channel);
  EXPECT_FALSE(connected()) << "a window that has not started asks nothing";
  f.form->FormCreate();
  EXPECT_TRUE(connected()) << "the start asks the guard's view before the first tick";
  EXPECT_EQ(log.str(), "") << "no guard says nothing";
}

TEST_F(GuardChannelTest, ThePausesResumesAndSavesReachTheGuardWithTheirPasswords) {
  GuardStandIn guard(busAddress());
  ASSERT_TRUE(guard.start());
  guard.holdAnswers(true);
  pause("580917");
  pause("1");
  v().buttonBegin.click();
  save("580917");
  // All three are out while the guard has answered none: no handler waited for its answer.
  ASSERT_TRUE(QTest::qWaitFor([&] { return guard.calls().size() >= 3; }, kPatienceMs));
  EXPECT_EQ(guard.heldCount(), 3u);
  const auto calls = guard.calls();
  ASSERT_EQ(calls.size(), 3u);
  const std::vector<std::pair<QString, QStringList>> expected{
      {"Pause", {"580917"}}, {"Resume", {}}, {"Saved", {"580917", "120:00", ""}}};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i].interface, "org.kelvara.Guard");
    EXPECT_EQ(calls[i].member, expected[i].first);
    EXPECT_EQ(calls[i].arguments, expected[i].second);
  }
  guard.holdAnswers(false);
  guard.answerHeld();

  refuseALastPause(guard);
  EXPECT_EQ(logLines(), std::vector<std::string>{kRefusalLine});
  ASSERT_EQ(v().messages.shown.size(), 2u) << "the wrong password's box and the saved message only";
  EXPECT_FALSE(v().timer1.enabled()) << "the guard's refusal does not undo the pause";
}

TEST_F(GuardChannelTest, WithNoGuardTheHandlersDoAsBeforeAndSayNothing) {
  pause("580917");
  EXPECT_FALSE(v().timer1.enabled());
  EXPECT_EQ(f.form->statusText(), "Kelvara已暂停");
  v().buttonBegin.click();
  EXPECT_TRUE(v().timer1.enabled());
  save("580917");
  EXPECT_EQ(v().messages.shown.size(), 1u) << "the saved message only";
  EXPECT_EQ(f.storeFile().row()[4], "120:00");

  GuardStandIn guard(busAddress());
  ASSERT_TRUE(guard.start());
  refuseALastPause(guard);
  // A call that let the bus start the guard would wait for it, and reach it now.
  EXPECT_EQ(guard.calls().size(), 1u) << "the calls without a guard went nowhere";
  EXPECT_EQ(logLines(), std::vector<std::string>{kRefusalLine}) << "\"no guard\" is not written";
}

TEST_F(GuardChannelTest, ASaveTellsTheGuardTheUnlockingPasswordTheBudgetAndTheNewPassword) {
  GuardStandIn guard(busAddress());
  ASSERT_TRUE(guard.start());
  v().editCodeSet.type("580917");
  v().editCodeSet.leave();
  v().editTimeButton.click();
  v().budgetItems[1].click();
  v().editCodeNew1.type("0123");
  v().editCodeNew2.type("0123");
  v().buttonSave.click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !guard.calls().empty(); }, kPatienceMs));
  const auto calls = guard.calls();
  ASSERT_EQ(calls.size(), 1u) << "a store with the hash asks the guard nothing";
  EXPECT_EQ(calls[0].member, "Saved");
  EXPECT_EQ(calls[0].arguments, (QStringList{"580917", "045:00", "0123"}));
}

TEST_F(GuardChannelTest, TheGuardsAnswersToACheck) {
  using platform::GuardAnswer;
  struct Case {
    const char* name;
    const char* error;  // none: the guard accepts
    const char* message;
    GuardAnswer answer;
    int waitSeconds;
    bool logged;
  };
  constexpr const char* kTooSoon = "org.kelvara.Guard.TooSoon";
  for (const auto& c :
       {Case{"accepted", nullptr, "", GuardAnswer::Accepted, 0, false},
        Case{"wrong password", "org.kelvara.Guard.WrongPassword", "not 2468", GuardAnswer::WrongPassword, 0,
             false},
        Case{"too soon, with the wait", kTooSoon, "too soon after a wrong password: try again in 3600 s",
             GuardAnswer::TooSoon, 3600, false},
        Case{"too soon from a guard from before, which names no wait", kTooSoon,
             "too soon after a wrong password: try again later", GuardAnswer::TooSoon, 0, false},
        Case{"too soon, a number that is no wait", kTooSoon, "try again in 12345678901 s",
             GuardAnswer::TooSoon, 0, false},
        Case{"an answer not agreed on", kRefused, "not 2468", GuardAnswer::NoGuard, 0, true}}) {
    SCOPED_TRACE(c.name);
    std::ostringstream checkLog;
    qt::QtGuardChannel checking(checkLog);
    GuardStandIn guard(busAddress());
    ASSERT_TRUE(guard.start());
    if (c.error) guard.refuseWith(c.error, c.message);
    const platform::GuardCheck checked = checking.checkPassword("2468");
    EXPECT_EQ(checked.answer, c.answer);
    EXPECT_EQ(checked.waitSeconds, c.waitSeconds);
    const auto calls = guard.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].interface, "org.kelvara.Guard");
    EXPECT_EQ(calls[0].member, "Check");
    EXPECT_EQ(calls[0].arguments, QStringList{"2468"});
    EXPECT_EQ(checkLog.str().empty(), !c.logged) << checkLog.str();
    EXPECT_EQ(checkLog.str().find("2468"), std::string::npos) << "the password is never written";
  }
}

// A guard that takes the call and never answers holds the window for a few seconds, not for
// D-Bus's 25 s; without a guard, or a bus, the answer comes at once and nothing is written.
TEST(GuardChannel, ACheckThatGetsNoAnswerIsNoGuard) {
  using platform::GuardAnswer;
  std::ostringstream log;
  {
    qt::QtGuardChannel channel(log);
    GuardStandIn guard(busAddress());
    ASSERT_TRUE(guard.start());
    guard.holdAnswers(true);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(channel.checkPassword("2468").answer, GuardAnswer::NoGuard);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
    EXPECT_EQ(guard.heldCount(), 1u) << "the guard had the call";
    EXPECT_EQ(log.str().find("2468"), std::string::npos);
  }
  log.str("");
  {
    qt::QtGuardChannel channel(log);
    EXPECT_EQ(channel.checkPassword("2468").answer, GuardAnswer::NoGuard) << "nobody owns the name";
  }
  {
    qt::QtGuardChannel channel(log, [] {
      return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/kelvara-no-bus"),
                                           QStringLiteral("kelvara-no-bus"));
    });
    EXPECT_EQ(channel.checkPassword("2468").answer, GuardAnswer::NoGuard) << "no bus";
    channel.pauseAccepted("2468");
    channel.resumed();
    channel.settingsSaved("2468", "045:00", "");
  }
  EXPECT_EQ(log.str(), "") << "no guard is the usual case and says nothing";
}

TEST(GuardChannel, TheGuardsViewAtStart) {
  struct Case {
    const char* name;
    bool guardRuns;
    std::optional<platform::GuardToday> answer;  // none: Today is unknown to it
    platform::GuardToday expected;
  };
  const platform::GuardToday given = guardView(7530, true, false, 4, "given 15");
  const platform::GuardToday exempt = guardView(0, false, true, 0, "");
  for (const auto& c :
       {Case{"no guard", false, std::nullopt, {}}, Case{"a guard without news", true, std::nullopt, {}},
        Case{"time given, paused", true, given, given}, Case{"an exempt account", true, exempt, exempt}}) {
    SCOPED_TRACE(c.name);
    std::ostringstream log;
    qt::QtGuardChannel channel(log);
    std::optional<GuardStandIn> guard;
    if (c.guardRuns) {
      guard.emplace(busAddress());
      ASSERT_TRUE(guard->start());
      if (c.answer) guard->setToday(*c.answer);
    }
    expectSameView(channel.today(), c.expected);
    if (guard) {
      EXPECT_EQ(guard->todayQuestions(), 1);
      EXPECT_TRUE(guard->calls().empty()) << "a question is no announcement";
    }
    EXPECT_EQ(log.str(), "");
  }
}

TEST(GuardChannel, NewsComesOnTheSignalOfTheNamesOwnerOnly) {
  std::ostringstream log;
  qt::QtGuardChannel channel(log);
  GuardStandIn guard(busAddress());
  ASSERT_TRUE(guard.start());
  const platform::GuardToday view = guardView(900, false, false, 2, "open");
  guard.setToday(view);
  News news(channel);

  // Anyone on the bus may send a signal of that name from that path.
  QDBusConnection stranger = QDBusConnection::connectToBus(busAddress(), QStringLiteral("stranger"));
  ASSERT_TRUE(stranger.isConnected());
  ASSERT_TRUE(stranger.send(GuardStandIn::changedSignal()));
  QTest::qWait(1000);
  EXPECT_TRUE(news.views.empty()) << "a stranger's signal is no news";
  EXPECT_EQ(guard.todayQuestions(), 0);
  QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));

  guard.sendChanged();
  ASSERT_TRUE(news.waitFor(1));
  ASSERT_EQ(news.views.size(), 1u);
  expectSameView(news.views[0], view);
  EXPECT_EQ(guard.todayQuestions(), 1);

  const platform::GuardToday given = guardView(1800, false, false, 2, "given 15");
  guard.setToday(given);
  guard.sendChanged();
  ASSERT_TRUE(news.waitFor(2));
  expectSameView(news.views[1], given);
  EXPECT_EQ(log.str(), "");
}

TEST(GuardChannel, AGuardThatStartsAgainIsAskedAtOnce) {
  std::ostringstream log;
  qt::QtGuardChannel channel(log);
  News news(channel);
  const platform::GuardToday first = guardView(600, false, false, 0, "");
  const platform::GuardToday second = guardView(540, true, false, 0, "");
  {
    GuardStandIn guard(busAddress());
    guard.setToday(first);
    ASSERT_TRUE(guard.start());
    ASSERT_TRUE(news.waitFor(1)) << "a guard that came is asked without a signal";
    expectSameView(news.views[0], first);
  }
  GuardStandIn again(busAddress());
  again.setToday(second);
  ASSERT_TRUE(again.start());
  ASSERT_TRUE(news.waitFor(2));
  expectSameView(news.views.back(), second);
  const std::size_t heard = news.views.size();
  again.sendChanged();
  ASSERT_TRUE(news.waitFor(heard + 1)) << "the new owner's signal is news";
  EXPECT_EQ(log.str(), "");

  channel.follow({});
  const int asked = again.todayQuestions();
  again.sendChanged();
  QTest::qWait(500);
  EXPECT_EQ(again.todayQuestions(), asked) << "no news is followed any more";
}

TEST(GuardChannel, TheAnswersToARequest) {
  using platform::GuardAnswer;
  struct Case {
    const char* name;
    bool guardRuns;
    const char* error;
    GuardAnswer answer;
    std::uint32_t id;
  };
  for (const auto& c : {Case{"asked", true, nullptr, GuardAnswer::Accepted, 7},
                        Case{"too soon", true, "org.kelvara.Guard.TooSoon", GuardAnswer::TooSoon, 0},
                        Case{"no guard", false, nullptr, GuardAnswer::NoGuard, 0}}) {
    SCOPED_TRACE(c.name);
    std::ostringstream log;
    qt::QtGuardChannel channel(log);
    std::optional<GuardStandIn> guard;
    if (c.guardRuns) {
      guard.emplace(busAddress());
      ASSERT_TRUE(guard->start());
      guard->answerAsk(7, c.error ? QString(c.error) : QString());
    }
    const platform::GuardRequest request = channel.askForTime();
    EXPECT_EQ(request.answer, c.answer);
    EXPECT_EQ(request.requestId, c.id);
    if (guard) {
      const auto calls = guard->calls();
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].member, "Ask");
      EXPECT_TRUE(calls[0].arguments.isEmpty());
    }
    EXPECT_EQ(log.str(), "");
  }
}

// The form over the real channel: time the parent gave reaches the window's count, and the
// answer to the child's request is said once.
TEST_F(GuardChannelTest, TimeGivenReachesTheWindowWithTheAnswerToTheRequest) {
  GuardStandIn guard(busAddress());
  guard.setToday(guardView(7199, false, false, 0, ""));
  ASSERT_TRUE(guard.start());
  ASSERT_TRUE(QTest::qWaitFor([&] { return guard.todayQuestions() >= 1; }, kPatienceMs));
  guard.answerAsk(3);
  ASSERT_TRUE(v().popupMenu1.choose("申请更多时间"));
  ASSERT_EQ(v().messages.shown.size(), 1u);
  EXPECT_EQ(v().messages.shown[0].text, "已向家长申请更多时间，请等待回复");
  EXPECT_EQ(v().messages.shown[0].caption, "提示");

  guard.setToday(guardView(7199 + 900, false, false, 3, "given 15"));
  guard.sendChanged();
  ASSERT_TRUE(QTest::qWaitFor([&] { return v().textTime.text() == "134:59"; }, kPatienceMs))
      << v().textTime.text();
  ASSERT_EQ(v().messages.shown.size(), 2u);
  EXPECT_EQ(v().messages.shown[1].text, "家长多给了15分钟");
  EXPECT_TRUE(v().timer1.enabled());
  v().timer1.fire();
  EXPECT_EQ(v().textTime.text(), "134:58") << "and counts on from there";

  guard.sendChanged();
  ASSERT_TRUE(QTest::qWaitFor([&] { return guard.todayQuestions() >= 3; }, kPatienceMs));
  QTest::qWait(100);
  EXPECT_EQ(v().messages.shown.size(), 2u) << "an answer is said once";
  EXPECT_EQ(log.str(), "");
}

// The form over the real channel with a store that holds the guard's token: the guard's word
// unlocks, and the new password goes to it, not into the store.
TEST_F(GuardChannelTest, WithAGuardsTokenTheGuardChecksAndTakesTheNewPassword) {
  f.storeFile().exec(std::string("update SetTable set Code='") + kGuardToken + "'");
  f.form->store().Act_getdata();
  GuardStandIn guard(busAddress());
  ASSERT_TRUE(guard.start());
  guard.refuseWith("org.kelvara.Guard.WrongPassword", "");
  v().editCodeSet.type("1111");
  v().editCodeSet.leave();
  EXPECT_FALSE(v().buttonSave.enabled());

  guard.refuseWith("", "");
  v().editCodeSet.type("2468");
  v().editCodeSet.leave();
  ASSERT_TRUE(v().buttonSave.enabled());
  v().editCodeNew1.type("0123");
  v().editCodeNew2.type("0123");
  v().buttonSave.click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return guard.calls().size() >= 3; }, kPatienceMs));
  const auto calls = guard.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].member, "Check");
  EXPECT_EQ(calls[0].arguments, QStringList{"1111"});
  EXPECT_EQ(calls[1].member, "Check");
  EXPECT_EQ(calls[1].arguments, QStringList{"2468"});
  EXPECT_EQ(calls[2].member, "Saved");
  EXPECT_EQ(calls[2].arguments, (QStringList{"2468", "120:00", "0123"}));
  EXPECT_EQ(f.storeFile().row()[2], kGuardToken);
  EXPECT_TRUE(log.str().empty()) << log.str();
}

// The window runs as the child: after the child's guesses the guard holds up the parent's typed
// password too, and the box says how long, from the wait the guard's refusal names.
TEST_F(GuardChannelTest, ATryTooSoonSaysHowLongToWaitAndWhatIsNotHeldUp) {
  f.storeFile().exec(std::string("update SetTable set Code='") + kGuardToken + "'");
  f.form->store().Act_getdata();
  GuardStandIn guard(busAddress());
  ASSERT_TRUE(guard.start());
  guard.refuseWith("org.kelvara.Guard.TooSoon", "too soon after a wrong password: try again in 3599 s");
  pause("2468");
  ASSERT_EQ(v().messages.shown.size(), 1u);
  EXPECT_EQ(v().messages.shown[0].text,
            "密码错误次数过多，请在 60 分钟后再试。家长的 kelvara 命令、家长自己的账户和手机不受影响。");
  EXPECT_TRUE(v().timer1.enabled()) << "no pause without the guard's word";
  const auto calls = guard.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].member, "Check");
  EXPECT_TRUE(log.str().empty()) << log.str();
}

}  // namespace
}  // namespace kelvara::test
