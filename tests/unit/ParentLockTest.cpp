#include "budget/PasswordHash.h"
#include "tests/support/FormFixture.h"

#include <gtest/gtest.h>

namespace kelvara::test {
namespace {

constexpr const char* kWrong = "密码错了！\n\ro*~*o";
constexpr const char* kDiffer = "新密码两次输入不相同，再试试！";
constexpr const char* kSaved = "设置已保存！\n\r关机倒计时重新开始了……\"o~o\"";

class ParentLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.form->FormCreate();
    f.view->timer1.fire();
    f.view->timer1.fire();
  }
  FakeMainWindowView& v() { return *f.view; }
  bool unlocked() {
    const bool all = v().editTime.enabled() && v().editCodeNew1.enabled() && v().editCodeNew2.enabled() &&
                     v().buttonSave.enabled();
    const bool none = !v().editTime.enabled() && !v().editCodeNew1.enabled() && !v().editCodeNew2.enabled() &&
                      !v().buttonSave.enabled();
    EXPECT_TRUE(all || none) << "the four controls move together";
    return all;
  }
  void unlock() {
    v().editCodeSet.type("580917");
    v().editCodeSet.leave();
    ASSERT_TRUE(unlocked());
  }

  FormFixture f;
};

TEST_F(ParentLockTest, TheRightPasswordPausesTheCount) {
  for (const bool byEnter : {false, true}) {
    v().editCode.type("580917");
    if (byEnter)
      v().editCode.pressEnter();
    else
      v().editCodeButton.click();
    EXPECT_FALSE(v().timer1.enabled());
    EXPECT_EQ(f.form->statusText(), "Kelvara已暂停");
    EXPECT_EQ(v().textTime.text(), "119:58");
    EXPECT_EQ(f.storeFile().row()[4], "119:58");
    EXPECT_EQ(v().editCode.text(), "580917") << "the typed text stays";
    EXPECT_TRUE(v().messages.shown.empty());
    v().buttonBegin.click();
  }
}

TEST_F(ParentLockTest, AWrongPasswordChangesNothing) {
  for (const std::string typed : {"", "58091", "5809170", "000580917", "123"}) {
    v().editCode.type(typed);
    v().editCode.pressEnter();
    ASSERT_EQ(v().messages.shown.size(), 1u) << typed;
    EXPECT_EQ(v().messages.shown[0].text, kWrong);
    EXPECT_EQ(v().messages.shown[0].caption, "错误");
    EXPECT_TRUE(v().timer1.enabled());
    EXPECT_EQ(v().editCode.text(), typed);
    EXPECT_EQ(f.form->statusText(), "距离关机还有119分58秒");
    v().messages.shown.clear();
  }
}

TEST_F(ParentLockTest, TheEnterThatClosesTheWrongPasswordBoxDoesNotOpenItAgain) {
  v().editCode.type("123");
  // The box has the focus and closes on the press of Enter.
  v().messages.whileOpen = [this] { v().editCode.lendFocus(); };
  v().editCode.pressEnter();
  ASSERT_EQ(v().messages.shown.size(), 1u);
  v().editCode.releaseEnter();
  EXPECT_EQ(v().messages.shown.size(), 1u) << "the release of the box's Enter opened it again";
  v().editCode.pressEnter();
  EXPECT_EQ(v().messages.shown.size(), 2u) << "a whole Enter in the field still counts";
}

TEST_F(ParentLockTest, AnyoneMayResume) {
  v().editCode.type("580917");
  v().editCodeButton.click();
  v().editCode.type("");
  v().buttonBegin.click();
  EXPECT_TRUE(v().timer1.enabled());
  v().timer1.fire();
  EXPECT_EQ(v().textTime.text(), "119:57");

  v().editCode.type("99");
  v().buttonBegin.click();
  EXPECT_TRUE(v().timer1.enabled());
  EXPECT_EQ(v().editCode.text(), "") << "a running clock only has the field cleared";
}

TEST_F(ParentLockTest, TheUnlockCheckFollowsTheTypedPassword) {
  struct Step {
    std::string typed;
    std::function<void(FakeEditControl&)> finish;
    bool unlockedAfter;
  };
  const auto leave = [](FakeEditControl& e) { e.leave(); };
  const auto enter = [](FakeEditControl& e) { e.pressEnter(); };
  for (const auto& step : std::vector<Step>{{"580917", leave, true},
                                            {"58091", leave, false},
                                            {"580917", enter, true},
                                            {"1", enter, false},
                                            {"580917", enter, true}}) {
    v().editCodeNew1.type("11");
    v().editCodeNew2.type("22");
    v().editCodeSet.type(step.typed);
    step.finish(v().editCodeSet);
    EXPECT_EQ(unlocked(), step.unlockedAfter) << step.typed;
    EXPECT_EQ(v().editCodeNew1.text(), "");
    EXPECT_EQ(v().editCodeNew2.text(), "");
    // Leaving again runs the check once more and reaches the same state.
    v().editCodeSet.leave();
    EXPECT_EQ(unlocked(), step.unlockedAfter);
  }
}

TEST_F(ParentLockTest, ThePickerWorksOnlyWhenUnlocked) {
  v().editTimeButton.click();
  EXPECT_FALSE(v().popupMenu.open);
  unlock();
  v().editTimeButton.click();
  EXPECT_TRUE(v().popupMenu.open);
  v().budgetItems[1].click();
  EXPECT_EQ(v().editTime.text(), "45");
  EXPECT_FALSE(v().popupMenu.open);
}

TEST_F(ParentLockTest, SavingRestartsTheDayAtTheNewBudgetAndRelocks) {
  const std::string code = f.storeFile().row()[2];
  v().tabs.setActiveTab(1);
  v().editCode.type("580917");
  v().editCodeButton.click();
  unlock();
  v().editTimeButton.click();
  v().budgetItems[1].click();
  v().buttonSave.click();

  ASSERT_EQ(v().messages.shown.size(), 1u);
  EXPECT_EQ(v().messages.shown[0].text, kSaved);
  EXPECT_EQ(v().messages.shown[0].caption, "提示");
  const auto row = f.storeFile().row();
  EXPECT_EQ(row[3], "045:00");
  EXPECT_EQ(row[4], "045:00");
  EXPECT_EQ(row[2], code) << "empty new passwords keep the password";
  EXPECT_EQ(v().textTime.text(), "045:00");
  EXPECT_EQ(v().editTime.text(), "45");
  EXPECT_TRUE(v().timer1.enabled()) << "a save also ends a pause";
  for (auto* edit : {&v().editCode, &v().editCodeSet, &v().editCodeNew1, &v().editCodeNew2})
    EXPECT_EQ(edit->text(), "");
  EXPECT_FALSE(unlocked());
  EXPECT_EQ(v().tabs.active, 0);
  v().timer1.fire();
  EXPECT_EQ(v().textTime.text(), "044:59");
}

TEST_F(ParentLockTest, SavingANewPasswordStoresItsHash) {
  unlock();
  v().editCodeNew1.type("0123");
  v().editCodeNew1.pressEnter();
  EXPECT_EQ(v().editCodeNew2.focusRequests, 1);
  v().editCodeNew2.type("0123");
  v().buttonSave.click();

  const std::string code = f.storeFile().row()[2];
  // Not the password in the clear: no field of the hash is it (its hex digits may hold "0123").
  EXPECT_EQ(code.rfind("pbkdf2-sha256$", 0), 0u) << code;
  EXPECT_EQ(("$" + code + "$").find("$0123$"), std::string::npos) << code;
  PasswordHash hash(f.crypto);
  EXPECT_TRUE(hash.verify("0123", code));
  v().editCode.type("123");
  v().editCodeButton.click();
  EXPECT_TRUE(v().timer1.enabled()) << "leading zeros count";
  v().editCode.type("0123");
  v().editCodeButton.click();
  EXPECT_FALSE(v().timer1.enabled());
}

TEST_F(ParentLockTest, DifferingNewPasswordsChangeNothingButTheSecond) {
  unlock();
  v().editTimeButton.click();
  v().budgetItems[0].click();
  v().editCodeNew1.type("1111");
  v().editCodeNew2.type("2222");
  const auto before = f.storeFile().row();
  v().buttonSave.click();

  ASSERT_EQ(v().messages.shown.size(), 1u);
  EXPECT_EQ(v().messages.shown[0].text, kDiffer);
  EXPECT_EQ(v().messages.shown[0].caption, "提示");
  EXPECT_EQ(v().editCodeNew2.text(), "");
  EXPECT_EQ(v().editCodeNew2.focusRequests, 1);
  EXPECT_EQ(v().editCodeNew1.text(), "1111");
  EXPECT_EQ(f.storeFile().row(), before);
  EXPECT_TRUE(unlocked());
  EXPECT_TRUE(v().timer1.enabled());
}

TEST_F(ParentLockTest, AStoreThatCannotBeOpenedEndsTheSaveBeforeTheClockStops) {
  unlock();
  f.makeStoreUnopenable();
  v().buttonSave.click();
  ASSERT_EQ(v().messages.shown.size(), 1u);
  EXPECT_EQ(v().messages.shown[0].caption, "Kelvara");
  EXPECT_TRUE(v().timer1.enabled());
  EXPECT_TRUE(unlocked());
}

TEST_F(ParentLockTest, AFailingSaveIsReportedAndTheCountGoesOn) {
  struct Case {
    const char* name;
    const char* sql;
    const char* message;
  };
  for (const auto& c : {Case{"statement fails",
                             "create trigger frozen before update on SetTable begin "
                             "select raise(abort, 'store is frozen'); end",
                             "store is frozen"},
                        Case{"no row 1", "update SetTable set ID=2", "no row with ID 1"}}) {
    SCOPED_TRACE(c.name);
    FormFixture fixture;
    fixture.form->FormCreate();
    auto& view = *fixture.view;
    view.editCodeSet.type("580917");
    view.editCodeSet.leave();
    view.timer1.fire();
    fixture.storeFile().exec(c.sql);
    view.buttonSave.click();
    ASSERT_EQ(view.messages.shown.size(), 1u);
    EXPECT_NE(view.messages.shown[0].text.find(c.message), std::string::npos) << view.messages.shown[0].text;
    EXPECT_EQ(view.messages.shown[0].caption, "Kelvara") << "an error, not the saved message";
    EXPECT_TRUE(view.timer1.enabled()) << "a failed save must not stop the limit";
    view.timer1.fire();
    EXPECT_EQ(view.textTime.text(), "119:58");
  }
}

TEST(ParentLockGuard, TheGuardHearsOfWhatThePasswordAllowedAndOfEveryResume) {
  using Call = FakeGuardChannel::Call;
  struct Case {
    const char* name;
    std::function<void(FormFixture&, FakeMainWindowView&)> act;
    std::vector<Call> heard;
  };
  const auto unlock = [](FakeMainWindowView& v, const std::string& password) {
    v.editCodeSet.type(password);
    v.editCodeSet.leave();
  };
  const auto changePassword = [unlock](FakeMainWindowView& v, const std::string& from,
                                       const std::string& to) {
    unlock(v, from);
    v.editCodeNew1.type(to);
    v.editCodeNew2.type(to);
    v.buttonSave.click();
  };
  const std::vector<Case> cases{
      {"pause by the button",
       [](auto&, auto& v) {
         v.editCode.type("580917");
         v.editCodeButton.click();
       },
       {{"Pause", {"580917"}}}},
      {"pause by Enter",
       [](auto&, auto& v) {
         v.editCode.type("580917");
         v.editCode.pressEnter();
       },
       {{"Pause", {"580917"}}}},
      {"wrong password",
       [](auto&, auto& v) {
         v.editCode.type("58091");
         v.editCodeButton.click();
       },
       {}},
      {"empty password", [](auto&, auto& v) { v.editCodeButton.click(); }, {}},
      {"resume after a pause",
       [](auto&, auto& v) {
         v.editCode.type("580917");
         v.editCodeButton.click();
         v.buttonBegin.click();
       },
       {{"Pause", {"580917"}}, {"Resume", {}}}},
      {"resume while counting, with anything typed",
       [](auto&, auto& v) {
         v.editCode.type("99");
         v.buttonBegin.click();
       },
       {{"Resume", {}}}},
      {"save of the budget",
       [unlock](auto&, auto& v) {
         unlock(v, "580917");
         v.editTimeButton.click();
         v.budgetItems[1].click();
         v.buttonSave.click();
       },
       {{"Saved", {"580917", "045:00", ""}}}},
      {"save of a new password, then a pause and a save with it",
       [changePassword](auto&, auto& v) {
         changePassword(v, "580917", "0123");
         v.editCode.type("0123");
         v.editCodeButton.click();
         changePassword(v, "0123", "");
       },
       {{"Saved", {"580917", "120:00", "0123"}}, {"Pause", {"0123"}}, {"Saved", {"0123", "120:00", ""}}}},
      {"differing new passwords",
       [unlock](auto&, auto& v) {
         unlock(v, "580917");
         v.editCodeNew1.type("1111");
         v.editCodeNew2.type("2222");
         v.buttonSave.click();
       },
       {}},
      {"store that cannot be opened",
       [unlock](auto& f, auto& v) {
         unlock(v, "580917");
         f.makeStoreUnopenable();
         v.buttonSave.click();
       },
       {}},
      {"store that refuses the write",
       [unlock](auto& f, auto& v) {
         unlock(v, "580917");
         f.storeFile().exec(
             "create trigger frozen before update on SetTable begin select raise(abort, 'frozen'); end");
         v.buttonSave.click();
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FormFixture f;
    f.form->FormCreate();
    f.view->timer1.fire();
    c.act(f, *f.view);
    EXPECT_EQ(f.guard.calls, c.heard);
  }
}

constexpr const char* kGuardToken = "guard$5f1c9e02";

// A store whose Code is the guard's token: every password is the guard's to check.
class GuardCodeForm {
 public:
  GuardCodeForm() {
    f.form->FormCreate();
    f.storeFile().exec(std::string("update SetTable set Code='") + kGuardToken + "'");
    f.form->store().Act_getdata();
    f.form->store().showRemainingTime();
    f.view->timer1.fire();
  }
  FakeMainWindowView& v() { return *f.view; }
  bool unlocked() { return v().editTime.enabled() && v().buttonSave.enabled(); }
  std::vector<FakeGuardChannel::Call> checks() const {
    std::vector<FakeGuardChannel::Call> found;
    for (const auto& call : f.guard.calls)
      if (call.member == "Check") found.push_back(call);
    return found;
  }

  FormFixture f;
};

class ParentLockWithGuardCode : public ::testing::Test, public GuardCodeForm {};

TEST(ParentLockGuardCode, OnlyTheGuardsAcceptanceLetsThePasswordThrough) {
  using platform::GuardAnswer;
  using Call = FakeGuardChannel::Call;
  struct Case {
    const char* name;
    GuardAnswer answer;
    bool accepted;
    const char* box;  // and its caption
    const char* caption;
  };
  for (const auto& c :
       {Case{"accepted", GuardAnswer::Accepted, true, "", ""},
        Case{"wrong password", GuardAnswer::WrongPassword, false, kWrong, "错误"},
        Case{"too soon", GuardAnswer::TooSoon, false,
             "密码错误次数过多，请在 8 秒后再试。家长的 kelvara 命令、家长自己的账户和手机不受影响。",
             "提示"},
        Case{"no guard", GuardAnswer::NoGuard, false, kWrong, "错误"}}) {
    SCOPED_TRACE(c.name);
    GuardCodeForm g;
    g.f.guard.answer = c.answer;
    g.f.guard.waitSeconds = 8;

    g.v().editCode.type("2468");
    g.v().editCodeButton.click();
    EXPECT_EQ(g.v().timer1.enabled(), !c.accepted);
    if (c.accepted) {
      EXPECT_TRUE(g.v().messages.shown.empty());
      EXPECT_EQ(g.f.guard.calls, (std::vector<Call>{{"Check", {"2468"}}, {"Pause", {"2468"}}}));
    } else {
      ASSERT_EQ(g.v().messages.shown.size(), 1u);
      EXPECT_EQ(g.v().messages.shown[0].text, c.box);
      EXPECT_EQ(g.v().messages.shown[0].caption, c.caption);
      EXPECT_EQ(g.f.guard.calls, (std::vector<Call>{{"Check", {"2468"}}}));
    }
    g.v().buttonBegin.click();

    g.v().editCodeSet.type("1357");
    g.v().editCodeSet.leave();
    EXPECT_EQ(g.unlocked(), c.accepted);
    EXPECT_EQ(g.checks().back(), (Call{"Check", {"1357"}}));
    g.v().editCodeSet.type("");
    g.v().editCodeSet.leave();
  }
}

// The wait as the guard names it: seconds, whole minutes rounded up once it is a minute or more,
// and no number from a guard that names none.
TEST_F(ParentLockWithGuardCode, ATryTooSoonSaysHowLongToWait) {
  struct Case {
    int waitSeconds;
    const char* wait;
  };
  f.guard.answer = platform::GuardAnswer::TooSoon;
  for (const auto& c :
       {Case{0, "请稍后再试"}, Case{1, "请在 1 秒后再试"}, Case{59, "请在 59 秒后再试"},
        Case{60, "请在 1 分钟后再试"}, Case{61, "请在 2 分钟后再试"}, Case{3600, "请在 60 分钟后再试"}}) {
    SCOPED_TRACE(c.waitSeconds);
    f.guard.waitSeconds = c.waitSeconds;
    v().messages.shown.clear();
    v().editCode.type("2468");
    v().editCode.pressEnter();
    ASSERT_EQ(v().messages.shown.size(), 1u);
    EXPECT_EQ(v().messages.shown[0].text, std::string("密码错误次数过多，") + c.wait +
                                              "。家长的 kelvara 命令、家长自己的账户和手机不受影响。");
    EXPECT_TRUE(v().timer1.enabled());
  }
  // The wait is over: a wrong password has its own box again.
  f.guard.answer = platform::GuardAnswer::WrongPassword;
  v().messages.shown.clear();
  v().editCode.pressEnter();
  ASSERT_EQ(v().messages.shown.size(), 1u);
  EXPECT_EQ(v().messages.shown[0].text, kWrong);
}

TEST_F(ParentLockWithGuardCode, AnEmptyPasswordIsNotAskedFor) {
  f.guard.answer = platform::GuardAnswer::Accepted;
  v().editCodeButton.click();
  v().editCodeSet.type("");
  v().editCodeSet.pressEnter();
  EXPECT_TRUE(checks().empty());
  EXPECT_TRUE(v().timer1.enabled());
  EXPECT_FALSE(unlocked());
}

// The field's Enter, key-up and leaving each run the check: one answer about the password serves
// them, while a try too soon or a missing guard is asked again.
TEST(ParentLockGuardCode, OnlyAnAnswerAboutThePasswordIsKept) {
  using platform::GuardAnswer;
  struct Case {
    const char* name;
    GuardAnswer answer;
    bool kept;
  };
  for (const auto& c :
       {Case{"accepted", GuardAnswer::Accepted, true},
        Case{"wrong password", GuardAnswer::WrongPassword, true},
        Case{"too soon", GuardAnswer::TooSoon, false}, Case{"no guard", GuardAnswer::NoGuard, false}}) {
    SCOPED_TRACE(c.name);
    GuardCodeForm g;
    g.f.guard.answer = c.answer;
    g.v().editCodeSet.type("1357");
    g.v().editCodeSet.pressEnter();
    g.v().editCodeSet.leave();
    if (c.kept)
      EXPECT_EQ(g.checks().size(), 1u);
    else
      EXPECT_GT(g.checks().size(), 1u);

    g.f.guard.answer = GuardAnswer::Accepted;
    g.v().editCodeSet.leave();
    EXPECT_EQ(g.unlocked(), c.answer != GuardAnswer::WrongPassword)
        << "a refusal for the time being is not a refusal of the password";
    g.v().editCodeSet.type("");
    g.v().editCodeSet.leave();
  }
}

TEST_F(ParentLockWithGuardCode, ANewPasswordGoesToTheGuardAndTheTokenStays) {
  using Call = FakeGuardChannel::Call;
  f.guard.answer = platform::GuardAnswer::Accepted;
  v().editCodeSet.type("2468");
  v().editCodeSet.leave();
  ASSERT_TRUE(unlocked());
  v().editTimeButton.click();
  v().budgetItems[1].click();
  v().editCodeNew1.type("0123");
  v().editCodeNew2.type("0123");
  v().buttonSave.click();

  ASSERT_EQ(v().messages.shown.size(), 1u);
  EXPECT_EQ(v().messages.shown[0].text, kSaved);
  const auto row = f.storeFile().row();
  EXPECT_EQ(row[2], kGuardToken) << "no hash of the new password that any user could read";
  EXPECT_EQ(row[3], "045:00");
  EXPECT_EQ(row[4], "045:00");
  EXPECT_EQ(f.guard.calls.back(), (Call{"Saved", {"2468", "045:00", "0123"}}));

  // The token did not change with the password, so the old one's acceptance is not kept.
  f.guard.answer = platform::GuardAnswer::WrongPassword;
  f.guard.calls.clear();
  v().editCode.type("2468");
  v().editCodeButton.click();
  EXPECT_TRUE(v().timer1.enabled());
  EXPECT_EQ(f.guard.calls, (std::vector<Call>{{"Check", {"2468"}}}));
}

TEST(ParentLockLocalHash, TheGuardIsNotAskedWhereTheStoreHoldsTheHash) {
  FormFixture f;
  f.form->FormCreate();
  f.guard.answer = platform::GuardAnswer::Accepted;
  f.view->editCode.type("1");
  f.view->editCodeButton.click();
  EXPECT_TRUE(f.view->timer1.enabled()) << "the guard's word does not stand in for the hash";
  f.view->editCode.type("580917");
  f.view->editCodeButton.click();
  EXPECT_FALSE(f.view->timer1.enabled());
  for (const auto& call : f.guard.calls)
    EXPECT_NE(call.member, "Check");
}

TEST(MainWindow, StartUpStepsAndWindowBehaviours) {
  FormFixture f;
  f.form->FormCreate();
  auto& v = *f.view;
  EXPECT_EQ(v.tabs.active, 0);
  EXPECT_EQ(v.popupMenu.width(), 414 - 83);
  EXPECT_EQ(v.memo1.text(), "概述\n本软件用途：防止少儿长时间使用电脑。\n\n初始密码\n580917\n\n版本\n2.1");

  v.textTitle.mouseDown();
  EXPECT_EQ(v.moves, 1);
  v.imageLogo.dblClick();
  EXPECT_FALSE(v.visible);
  v.timer1.fire();
  EXPECT_EQ(f.form->statusText(), "距离关机还有119分59秒") << "hidden, it keeps counting";
  f.form->TrayIcon1Click();
  EXPECT_TRUE(v.visible);
  v.buttonMoresoft.click();
  EXPECT_EQ(f.shell.opened, std::vector<std::string>{"file:///readme"});
  EXPECT_TRUE(v.messages.shown.empty());
}

TEST(MainWindow, APageThatNoProgramOpensIsReported) {
  FormFixture f;
  f.form->FormCreate();
  f.shell.fails = true;
  f.view->buttonMoresoft.click();
  ASSERT_EQ(f.view->messages.shown.size(), 1u);
  EXPECT_EQ(f.view->messages.shown[0].text, "无法打开页面：file:///readme");
  EXPECT_EQ(f.view->messages.shown[0].kind, ui::MessageKind::Error);
  EXPECT_NE(f.errors.str().find("无法打开页面：file:///readme"), std::string::npos) << "on standard error";
}

}  // namespace
}  // namespace kelvara::test
