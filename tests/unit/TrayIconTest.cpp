#include "tests/support/FakeNotifyArea.h"
#include "tests/support/FakePopupMenu.h"
#include "ui/TrayIcon/OutOfResourcesError.h"
#include "ui/TrayIcon/TTrayIcon.h"
#include "ui/TrayIcon/Utf16Limit.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kelvara::test {
namespace {

using Kind = FakeNotifyArea::Kind;
using ui::TTrayIcon;
namespace nif = platform::nif;
namespace wm = platform::wm;
namespace nin = platform::nin;

// Names each case of a table after its name field.
struct ByName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& tested) const {
    return tested.param.name;
  }
};

// Prints a case as its name in the test log.
template <class Case>
requires requires(const Case& c) {
  c.name;
}
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

std::string repeat(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i)
    text += piece;
  return text;
}

std::string describe(ui::ShiftState s) {
  std::string text;
  if (s.shift) text += " shift";
  if (s.alt) text += " alt";
  if (s.ctrl) text += " ctrl";
  if (s.left) text += " +left";
  if (s.right) text += " +right";
  if (s.middle) text += " +middle";
  return text;
}

const char* name(ui::MouseButton button) {
  switch (button) {
    case ui::MouseButton::Left:
      return "left";
    case ui::MouseButton::Right:
      return "right";
    case ui::MouseButton::Middle:
      return "middle";
  }
  return "?";
}

// One icon over the recording notification area, its events written to a log.
class Tray {
 public:
  explicit Tray(const std::string& title = "Kelvara") {
    icon = std::make_unique<TTrayIcon>(area, title, &owner);
    window = area.nextWindow - 1;
  }

  void logEvents() {
    icon->setOnClick([this](TTrayIcon& sender) { log.push_back(sender.Hint() + "click"); });
    icon->setOnDblClick([this](TTrayIcon&) { log.push_back("dblclick"); });
    icon->setOnBalloonClick([this](TTrayIcon&) { log.push_back("balloonclick"); });
    icon->setOnAnimate([this](TTrayIcon&) { log.push_back("animate"); });
    icon->setOnMouseMove([this](TTrayIcon&, ui::ShiftState shift, double x, double y) {
      log.push_back("move" + describe(shift) + at(x, y));
    });
    icon->setOnMouseDown(
        [this](TTrayIcon&, ui::MouseButton button, ui::ShiftState shift, double x, double y) {
          log.push_back(std::string("down ") + name(button) + describe(shift) + at(x, y));
        });
    icon->setOnMouseUp([this](TTrayIcon&, ui::MouseButton button, ui::ShiftState shift, double x, double y) {
      log.push_back(std::string("up ") + name(button) + describe(shift) + at(x, y));
    });
  }

  // The shell's callback, as it arrives for this icon.
  void notify(std::uint32_t notification) {
    area.send(window, TTrayIcon::kCallbackMessage, static_cast<std::uintptr_t>(window),
              static_cast<std::intptr_t>(notification));
  }

  // The record as the shell would see it now.
  platform::NotifyIconData shownRecord() {
    if (icon->Visible())
      icon->Refresh();
    else
      icon->setVisible(true);
    return area.last();
  }

  FakeTimer& timer() { return *area.timers.at(0); }

  static std::string at(double x, double y) {
    std::ostringstream text;
    text << " @" << x << "," << y;
    return text.str();
  }

  FakeNotifyArea area;
  ui::Component owner;
  std::unique_ptr<TTrayIcon> icon;
  platform::WindowHandle window = 0;
  std::vector<std::string> log;
};

TEST(TrayIconCreate, DefaultsAndNothingSentWhileHidden) {
  Tray t;
  EXPECT_TRUE(t.area.calls.empty());
  EXPECT_FALSE(t.icon->Visible());
  EXPECT_FALSE(t.icon->Animate());
  EXPECT_EQ(t.icon->AnimateInterval(), 1000);
  EXPECT_FALSE(t.timer().enabled());
  EXPECT_EQ(t.icon->BalloonTimeout(), 10000);
  EXPECT_EQ(t.icon->BalloonFlags(), ui::TBalloonFlags::bfNone);
  EXPECT_EQ(t.icon->Hint(), "");
  EXPECT_EQ(t.icon->PopupMenu(), nullptr);
  EXPECT_EQ(t.icon->DefaultIcon(), 0x7001u);
  EXPECT_EQ(t.area.loadedIcons, std::vector<std::string>{"MAINICON"});
  EXPECT_EQ(t.icon->owner(), &t.owner);
}

struct RecordCase {
  std::string title;
  std::uint32_t size;
  std::uint32_t flags;
  std::string tip;
};

class TrayIconRecord : public ::testing::TestWithParam<RecordCase> {};

TEST_P(TrayIconRecord, FilledAtCreationAndAddedWhenShown) {
  const RecordCase& c = GetParam();
  FakeNotifyArea area;
  area.size = c.size;
  TTrayIcon icon(area, c.title);
  const platform::WindowHandle window = area.nextWindow - 1;

  icon.setVisible(true);

  // The default icon is refreshed first, before the icon is there.
  ASSERT_EQ(area.kinds(), (std::vector<Kind>{Kind::Modify, Kind::Add}));
  platform::NotifyIconData expected;
  expected.size = c.size;
  expected.window = window;
  expected.id = static_cast<std::uint32_t>(window);
  expected.flags = c.flags;
  expected.callbackMessage = 1320;
  expected.icon = 0x7001;
  expected.tip = c.tip;
  expected.timeout = 10000;
  EXPECT_EQ(area.last(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    TrayIcon, TrayIconRecord,
    ::testing::Values(RecordCase{"Kelvara", 956, nif::Message | nif::Icon | nif::Tip, "Kelvara"},
                      RecordCase{"", 956, nif::Message | nif::Icon, ""},
                      RecordCase{"Kelvara", 936, nif::Message | nif::Icon | nif::Tip, "Kelvara"},
                      RecordCase{repeat("t", 130), 956, nif::Message | nif::Icon | nif::Tip,
                                 repeat("t", 127)}));

TEST(TrayIconCreate, DestroyRemovesTheIconAndReleasesTheWindow) {
  FakeNotifyArea area;
  {
    TTrayIcon icon(area, "Kelvara");
    icon.setVisible(true);
    area.calls.clear();
  }
  ASSERT_EQ(area.kinds(), std::vector<Kind>{Kind::Delete});
  EXPECT_EQ(area.last().id, static_cast<std::uint32_t>(area.nextWindow - 1));
  EXPECT_EQ(area.released, std::vector<platform::WindowHandle>{area.nextWindow - 1});
  EXPECT_TRUE(area.windows.empty());
}

struct HintCase {
  std::string name;
  bool visible;
  std::vector<std::string> hints;
  std::size_t modifies;
  std::string tip;
  bool tipFlag;
};

class TrayIconHint : public ::testing::TestWithParam<HintCase> {};

TEST_P(TrayIconHint, ModifiesOnlyVisibleChanges) {
  const HintCase& c = GetParam();
  Tray t;
  if (c.visible) t.icon->setVisible(true);
  t.area.calls.clear();

  for (const std::string& hint : c.hints)
    t.icon->setHint(hint);

  EXPECT_EQ(t.area.count(Kind::Modify), c.modifies);
  EXPECT_EQ(t.area.calls.size(), c.modifies);
  EXPECT_EQ(t.icon->Hint(), c.hints.back());
  const platform::NotifyIconData record = t.shownRecord();
  EXPECT_EQ(record.tip, c.tip);
  EXPECT_EQ((record.flags & nif::Tip) != 0, c.tipFlag);
}

INSTANTIATE_TEST_SUITE_P(
    TrayIcon, TrayIconHint,
    ::testing::Values(
        HintCase{"SameHintTwiceWhileVisible", true, {"a", "a"}, 1, "a", true},
        HintCase{"EachChangeWhileVisible", true, {"a", "b", "a"}, 3, "a", true},
        HintCase{"NoneWhileHidden", false, {"a", "b"}, 0, "b", true},
        HintCase{"EmptyClearsTheTip", true, {"a", ""}, 2, "", false},
        HintCase{"EmptyOnANewIconKeepsTheTitle", true, {""}, 0, "Kelvara", true},
        HintCase{"EmptyOnANewHiddenIcon", false, {""}, 0, "Kelvara", true},
        HintCase{"CountdownText", true, {"距离关机还有119分59秒"}, 1, "距离关机还有119分59秒", true}),
    ByName());

struct CutCase {
  std::string name;
  std::string text;
  std::size_t maxUnits;
  std::string expected;
};

class Utf16Cut : public ::testing::TestWithParam<CutCase> {};

TEST_P(Utf16Cut, KeepsWholeCharactersWithinTheUnits) {
  const CutCase& c = GetParam();
  EXPECT_EQ(ui::cutToUtf16Units(c.text, c.maxUnits), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    TrayIcon, Utf16Cut,
    ::testing::Values(CutCase{"Short", "Kelvara", 127, "Kelvara"},
                      CutCase{"Ascii", repeat("x", 200), 127, repeat("x", 127)},
                      CutCase{"ExactlyFull", repeat("x", 127), 127, repeat("x", 127)},
                      // Chinese characters are one unit each though three bytes long.
                      CutCase{"Chinese", repeat("距", 130), 127, repeat("距", 127)},
                      CutCase{"TwoByteCharacters", repeat("é", 70), 63, repeat("é", 63)},
                      // An emoji takes two units: the 64th would overrun 127 and is not split.
                      CutCase{"SurrogatePairs", repeat("😀", 64), 127, repeat("😀", 63)},
                      CutCase{"PairFillsTheLastTwoUnits", "a" + repeat("😀", 63), 127, "a" + repeat("😀", 63)},
                      CutCase{"PairDoesNotFitInTheLastUnit", "ab" + repeat("😀", 63), 127,
                              "ab" + repeat("😀", 62)},
                      CutCase{"InvalidBytesCountOne", repeat("\xff", 130), 127, repeat("\xff", 127)},
                      CutCase{"TruncatedSequenceAtTheEnd", "ab\xe8\xb7", 3, "ab\xe8"},
                      CutCase{"Empty", "", 127, ""}),
    ByName());

TEST(TrayIconTexts, LongTextsAreCutInTheRecordButKeptWhole) {
  Tray t;
  t.icon->setVisible(true);
  const std::string hint = repeat("距离关机还有", 30);  // 180 characters
  const std::string balloon = repeat("b", 300);
  const std::string title = repeat("😀", 40);  // 80 units

  t.icon->setHint(hint);
  t.icon->setBalloonHint(balloon);
  t.icon->setBalloonTitle(title);

  EXPECT_EQ(t.icon->Hint(), hint);
  EXPECT_EQ(t.icon->BalloonHint(), balloon);
  EXPECT_EQ(t.icon->BalloonTitle(), title);
  const platform::NotifyIconData record = t.area.last();
  EXPECT_EQ(record.tip, hint.substr(0, 127 * 3));
  EXPECT_EQ(record.info, repeat("b", 255));
  EXPECT_EQ(record.infoTitle, repeat("😀", 31));
}

TEST(TrayIconTexts, BalloonTextsModifyEvenWhileHiddenButOnlyWhenChanged) {
  Tray t;
  t.icon->setBalloonHint("text");
  t.icon->setBalloonHint("text");
  t.icon->setBalloonTitle("title");
  t.icon->setBalloonTitle("title");
  ASSERT_EQ(t.area.kinds(), (std::vector<Kind>{Kind::Modify, Kind::Modify}));
  EXPECT_EQ(t.area.last().info, "text");
  EXPECT_EQ(t.area.last().infoTitle, "title");
}

struct ClickCase {
  std::string name;
  std::vector<std::uint32_t> notifications;
  std::vector<std::string> log;
};

class TrayIconClick : public ::testing::TestWithParam<ClickCase> {};

TEST_P(TrayIconClick, OneClickPerPressAndRelease) {
  const ClickCase& c = GetParam();
  Tray t;
  t.logEvents();
  for (const std::uint32_t notification : c.notifications)
    t.notify(notification);
  EXPECT_EQ(t.log, c.log);
}

const std::string kDownLeft = "down left +left @0,0";
const std::string kUpLeft = "up left +left @0,0";

INSTANTIATE_TEST_SUITE_P(
    TrayIcon, TrayIconClick,
    ::testing::Values(
        ClickCase{"PressThenRelease", {wm::LButtonDown, wm::LButtonUp}, {kDownLeft, "click", kUpLeft}},
        ClickCase{"ReleaseWithoutPress", {wm::LButtonUp}, {kUpLeft}},
        ClickCase{"SecondRelease",
                  {wm::LButtonDown, wm::LButtonUp, wm::LButtonUp},
                  {kDownLeft, "click", kUpLeft, kUpLeft}},
        ClickCase{"TwoPressesOneRelease",
                  {wm::LButtonDown, wm::LButtonDown, wm::LButtonUp},
                  {kDownLeft, kDownLeft, "click", kUpLeft}},
        ClickCase{"TwoClicks",
                  {wm::LButtonDown, wm::LButtonUp, wm::LButtonDown, wm::LButtonUp},
                  {kDownLeft, "click", kUpLeft, kDownLeft, "click", kUpLeft}},
        ClickCase{"RightButtonIsNoClick",
                  {wm::RButtonDown, wm::RButtonUp},
                  {"down right +right @0,0", "up right +right @0,0"}},
        // Windows sends down, up, double click, up for a double click.
        ClickCase{"DoubleClick",
                  {wm::LButtonDown, wm::LButtonUp, wm::LButtonDblClk, wm::LButtonUp},
                  {kDownLeft, "click", kUpLeft, "dblclick", kUpLeft}}),
    ByName());

TEST(TrayIconClick, APressSeenWithoutAHandlerStillCountsOnceOneIsAssigned) {
  Tray t;
  int clicks = 0;
  t.notify(wm::LButtonDown);
  t.notify(wm::LButtonUp);
  t.icon->setOnClick([&](TTrayIcon&) { ++clicks; });
  t.notify(wm::LButtonUp);
  t.notify(wm::LButtonUp);
  EXPECT_EQ(clicks, 1);
}

TEST(TrayIconClick, TheHandlerSeesTheIconAsSender) {
  Tray t;
  t.logEvents();
  t.icon->setHint("hint:");
  t.notify(wm::LButtonDown);
  t.notify(wm::LButtonUp);
  EXPECT_EQ(t.log.at(1), "hint:click");
}

struct NotificationCase {
  std::string name;
  std::uint32_t notification;
  std::vector<std::string> log;
};

class TrayIconNotification : public ::testing::TestWithParam<NotificationCase> {};

TEST_P(TrayIconNotification, BecomesItsEvent) {
  const NotificationCase& c = GetParam();
  Tray t;
  t.area.cursor = {1910, -4};
  t.area.pressKey(platform::vk::Shift);
  t.area.pressKey(platform::vk::Control);
  t.area.keys[platform::vk::Menu] = 1;  // toggled, not down
  t.logEvents();

  t.notify(c.notification);

  EXPECT_EQ(t.log, c.log);
}

INSTANTIATE_TEST_SUITE_P(
    TrayIcon, TrayIconNotification,
    ::testing::Values(
        NotificationCase{"MouseMove", wm::MouseMove, {"move shift ctrl @1910,-4"}},
        NotificationCase{"LeftDown", wm::LButtonDown, {"down left shift ctrl +left @1910,-4"}},
        NotificationCase{"LeftUp", wm::LButtonUp, {"up left shift ctrl +left @1910,-4"}},
        NotificationCase{"RightDown", wm::RButtonDown, {"down right shift ctrl +right @1910,-4"}},
        NotificationCase{"RightUp", wm::RButtonUp, {"up right shift ctrl +right @1910,-4"}},
        NotificationCase{"MiddleDown", wm::MButtonDown, {"down middle shift ctrl +middle @1910,-4"}},
        NotificationCase{"MiddleUp", wm::MButtonUp, {"up middle shift ctrl +middle @1910,-4"}},
        NotificationCase{"LeftDoubleClick", wm::LButtonDblClk, {"dblclick"}},
        NotificationCase{"RightDoubleClick", wm::RButtonDblClk, {"dblclick"}},
        NotificationCase{"MiddleDoubleClick", wm::MButtonDblClk, {"dblclick"}},
        NotificationCase{"BalloonClick", nin::BalloonUserClick, {"balloonclick"}},
        NotificationCase{"BalloonHide", nin::BalloonHide, {}},
        NotificationCase{"BalloonTimeout", nin::BalloonTimeout, {}},
        NotificationCase{"BalloonShow", nin::BalloonShow, {}},
        NotificationCase{"Unknown", wm::User + 77, {}}),
    ByName());

TEST(TrayIconNotification, NoHandlerNoEventAndNothingSent) {
  Tray t;
  t.icon->setVisible(true);
  t.area.calls.clear();
  for (const std::uint32_t notification :
       {wm::MouseMove, wm::LButtonDown, wm::LButtonUp, wm::LButtonDblClk, wm::RButtonDown, wm::RButtonUp,
        wm::RButtonDblClk, wm::MButtonDown, wm::MButtonUp, wm::MButtonDblClk, nin::BalloonUserClick})
    t.notify(notification);
  EXPECT_TRUE(t.area.calls.empty());
  EXPECT_TRUE(t.area.order.empty());
}

TEST(TrayIconNotification, OnlyTheCallbackMessageCarriesNotifications) {
  Tray t;
  t.logEvents();
  t.area.send(t.window, TTrayIcon::kCallbackMessage + 1, 0, wm::LButtonDown);
  EXPECT_TRUE(t.log.empty());
}

TEST(TrayIconPopup, RightReleasePopsTheMenuUpWithTheOwnerAsItsComponent) {
  Tray t;
  FakePopupMenu menu;
  t.icon->setPopupMenu(&menu);
  t.area.cursor = {640, 1020};
  t.icon->setOnMouseUp(
      [&](TTrayIcon&, ui::MouseButton, ui::ShiftState, double, double) { t.area.order.push_back("up"); });

  t.notify(wm::RButtonUp);

  EXPECT_EQ(t.area.order, (std::vector<std::string>{"up", "front", "pump"}));
  EXPECT_EQ(menu.popups, (std::vector<std::pair<double, double>>{{640.0, 1020.0}}));
  EXPECT_EQ(menu.popupComponent, &t.owner);
}

TEST(TrayIconPopup, NoMenuNoPopupSteps) {
  Tray t;
  FakePopupMenu menu;
  t.icon->setPopupMenu(&menu);
  t.notify(wm::RButtonDown);
  t.notify(wm::LButtonUp);
  t.notify(wm::MButtonUp);
  t.icon->setPopupMenu(nullptr);
  t.notify(wm::RButtonUp);
  EXPECT_TRUE(t.area.order.empty());
  EXPECT_TRUE(menu.popups.empty());
}

TEST(TrayIconPopup, AMenuThatGoesIsForgotten) {
  Tray t;
  auto menu = std::make_unique<FakePopupMenu>();
  t.icon->setPopupMenu(menu.get());
  menu.reset();
  EXPECT_EQ(t.icon->PopupMenu(), nullptr);
  t.notify(wm::RButtonUp);
  EXPECT_TRUE(t.area.order.empty());
}

TEST(TrayIconPopup, AMenuThatGoesWhileEventsAreHandledIsNotShown) {
  Tray t;
  auto menu = std::make_unique<FakePopupMenu>();
  t.icon->setPopupMenu(menu.get());
  t.area.whilePumping = [&] { menu.reset(); };
  t.notify(wm::RButtonUp);
  EXPECT_EQ(t.area.order, (std::vector<std::string>{"front", "pump"}));
  EXPECT_EQ(t.icon->PopupMenu(), nullptr);
}

TEST(TrayIconPopup, AReplacedMenuNoLongerTellsTheIcon) {
  Tray t;
  FakePopupMenu second;
  {
    FakePopupMenu first;
    t.icon->setPopupMenu(&first);
    t.icon->setPopupMenu(&second);
  }
  EXPECT_EQ(t.icon->PopupMenu(), &second);
}

TEST(TrayIconBalloon, ShowSetsTheInfoFlagAndKindAndModifiesEvenWhileHidden) {
  Tray t;
  t.icon->setBalloonFlags(ui::TBalloonFlags::bfWarning);
  t.icon->setBalloonTimeout(3000);
  t.area.calls.clear();
  t.icon->ShowBalloonHint();
  ASSERT_EQ(t.area.kinds(), std::vector<Kind>{Kind::Modify});
  EXPECT_TRUE(t.area.last().flags & nif::Info);
  EXPECT_EQ(t.area.last().infoFlags, 2u);
  EXPECT_EQ(t.area.last().timeout, 3000u);
}

struct BalloonEndCase {
  std::string name;
  std::uint32_t notification;
  bool infoAfter;
};

class TrayIconBalloonEnd : public ::testing::TestWithParam<BalloonEndCase> {};

TEST_P(TrayIconBalloonEnd, OnlyAnEndedBalloonStaysAway) {
  const BalloonEndCase& c = GetParam();
  Tray t;
  t.icon->setVisible(true);
  t.icon->setBalloonHint("text");
  t.icon->ShowBalloonHint();

  t.notify(c.notification);
  t.icon->setHint("later");

  EXPECT_EQ((t.area.last().flags & nif::Info) != 0, c.infoAfter);
}

INSTANTIATE_TEST_SUITE_P(TrayIcon, TrayIconBalloonEnd,
                         ::testing::Values(BalloonEndCase{"Hidden", nin::BalloonHide, false},
                                           BalloonEndCase{"TimedOut", nin::BalloonTimeout, false},
                                           BalloonEndCase{"Clicked", nin::BalloonUserClick, true},
                                           BalloonEndCase{"Shown", nin::BalloonShow, true}),
                         ByName());

struct AnimationCase {
  std::string name;
  std::size_t frames;
  int steps;
  std::size_t frameAfter;
};

class TrayIconAnimation : public ::testing::TestWithParam<AnimationCase> {};

std::vector<platform::IconHandle> frames(std::size_t count) {
  std::vector<platform::IconHandle> list;
  for (std::size_t i = 0; i < count; ++i)
    list.push_back(0x9000 + i);
  return list;
}

TEST_P(TrayIconAnimation, StepsThroughTheFramesAndWraps) {
  const AnimationCase& c = GetParam();
  Tray t;
  int animates = 0;
  t.icon->setOnAnimate([&](TTrayIcon&) { ++animates; });
  t.icon->SetAnimateIconList(frames(c.frames));
  t.icon->setAnimate(true);
  t.icon->setVisible(true);
  ASSERT_TRUE(t.timer().enabled());
  t.area.calls.clear();

  for (int i = 0; i < c.steps; ++i)
    t.timer().fire();

  EXPECT_EQ(animates, c.steps);
  ASSERT_EQ(t.area.count(Kind::Modify), static_cast<std::size_t>(c.steps));
  EXPECT_EQ(t.area.last().icon, 0x9000 + c.frameAfter);
}

INSTANTIATE_TEST_SUITE_P(TrayIcon, TrayIconAnimation,
                         ::testing::Values(AnimationCase{"First", 3, 1, 1}, AnimationCase{"Last", 3, 2, 2},
                                           AnimationCase{"Wraps", 3, 3, 0},
                                           AnimationCase{"AfterWrap", 3, 4, 1},
                                           AnimationCase{"OneFrame", 1, 2, 0},
                                           AnimationCase{"AllOf255", 255, 254, 254},
                                           AnimationCase{"255Wraps", 255, 255, 0},
                                           // The count is taken in one byte: 256 frames count as none
                                           // and the first stays; of 300 only the first 44 take turns.
                                           AnimationCase{"256StayOnTheFirst", 256, 5, 0},
                                           AnimationCase{"300UseTheFirst44", 300, 43, 43},
                                           AnimationCase{"300WrapAfter44", 300, 44, 0}),
                         ByName());

TEST(TrayIconAnimation, AnEmptyListOnlyRaisesOnAnimate) {
  Tray t;
  int animates = 0;
  t.icon->setOnAnimate([&](TTrayIcon&) { ++animates; });
  t.icon->setAnimate(true);
  t.icon->setVisible(true);
  t.area.calls.clear();
  t.timer().fire();
  EXPECT_EQ(animates, 1);
  EXPECT_TRUE(t.area.calls.empty());
}

TEST(TrayIconAnimation, TheTimerFollowsAnimateAndVisible) {
  Tray t;
  t.icon->setAnimate(true);
  EXPECT_FALSE(t.timer().enabled()) << "hidden";
  t.icon->setVisible(true);
  EXPECT_TRUE(t.timer().enabled()) << "animating while visible, even without frames";
  t.icon->setVisible(false);
  EXPECT_FALSE(t.timer().enabled());

  t.icon->SetAnimateIconList(frames(2));
  EXPECT_FALSE(t.icon->Animate());
  t.icon->setVisible(true);
  EXPECT_FALSE(t.timer().enabled());
  t.icon->setAnimate(true);
  EXPECT_TRUE(t.timer().enabled());
  t.icon->setAnimate(false);
  EXPECT_FALSE(t.timer().enabled());
}

TEST(TrayIconAnimation, StoppingKeepsTheCurrentFrameAndShowingAgainKeepsIt) {
  Tray t;
  t.icon->SetAnimateIconList(frames(3));
  t.icon->setAnimate(true);
  t.icon->setVisible(true);
  t.timer().fire();
  t.timer().fire();
  t.icon->setAnimate(false);
  t.icon->Refresh();
  EXPECT_EQ(t.area.last().icon, 0x9002u);

  t.icon->setAnimate(true);
  t.icon->setVisible(false);
  t.icon->setVisible(true);
  EXPECT_EQ(t.area.last().icon, 0x9002u) << "an animating icon does not fall back to the default";

  t.icon->SetDefaultIcon();
  EXPECT_EQ(t.area.last().icon, 0x7001u);
}

TEST(TrayIconAnimation, StoppingAfterAShorterListCameInShowsItsFirstFrame) {
  Tray t;
  t.icon->SetAnimateIconList(frames(5));
  t.icon->setAnimate(true);
  t.icon->setVisible(true);
  for (int i = 0; i < 4; ++i)
    t.timer().fire();
  t.icon->SetAnimateIconList({0xA000, 0xA001});
  t.icon->setAnimate(true);
  t.icon->setAnimate(false);
  t.icon->Refresh();
  EXPECT_EQ(t.area.last().icon, 0xA000u);
}

TEST(TrayIconSession, QueryEndSessionLetsTheSessionEnd) {
  Tray t;
  EXPECT_EQ(t.area.send(t.window, wm::QueryEndSession, 0, 0), 1);
  EXPECT_TRUE(t.area.calls.empty());
}

struct EndSessionCase {
  std::string name;
  std::uintptr_t ending;
  std::vector<Kind> calls;
};

class TrayIconEndSession : public ::testing::TestWithParam<EndSessionCase> {};

TEST_P(TrayIconEndSession, RemovesTheIconOnlyWhenTheSessionEnds) {
  const EndSessionCase& c = GetParam();
  Tray t;
  t.icon->setVisible(true);
  t.area.calls.clear();
  EXPECT_EQ(t.area.send(t.window, wm::EndSession, c.ending, 0), 0);
  EXPECT_EQ(t.area.kinds(), c.calls);
}

INSTANTIATE_TEST_SUITE_P(TrayIcon, TrayIconEndSession,
                         ::testing::Values(EndSessionCase{"Ending", 1, {Kind::Delete}},
                                           EndSessionCase{"Cancelled", 0, {}}),
                         ByName());

struct RestartCase {
  std::string name;
  std::uint32_t restartMessage;
  std::uint32_t message;
  bool visible;
  std::vector<Kind> calls;
};

class TrayIconShellRestart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(TrayIconShellRestart, AddsAVisibleIconAgain) {
  const RestartCase& c = GetParam();
  Tray t;
  t.area.restartMessage = c.restartMessage;
  t.icon->setHint("距离关机还有1分0秒");
  if (c.visible) t.icon->setVisible(true);
  t.area.calls.clear();

  EXPECT_EQ(t.area.send(t.window, c.message, 0, 0), 0);

  EXPECT_EQ(t.area.kinds(), c.calls);
  if (!c.calls.empty()) {
    EXPECT_EQ(t.area.last().tip, "距离关机还有1分0秒");
  }
}

INSTANTIATE_TEST_SUITE_P(TrayIcon, TrayIconShellRestart,
                         ::testing::Values(RestartCase{"Visible", 0xC0DE, 0xC0DE, true, {Kind::Add}},
                                           RestartCase{"Hidden", 0xC0DE, 0xC0DE, false, {}},
                                           RestartCase{"OtherMessage", 0xC0DE, 0xC0DF, true, {}}),
                         ByName());

TEST(TrayIconVisible, ShowAndHideAddAndDeleteOnce) {
  Tray t;
  t.icon->setVisible(true);
  t.icon->setVisible(true);
  t.icon->setVisible(false);
  t.icon->setVisible(false);
  EXPECT_EQ(t.area.kinds(), (std::vector<Kind>{Kind::Modify, Kind::Add, Kind::Delete}));
}

TEST(TrayIconVisible, ARefusedRemovalIsAnError) {
  Tray t;
  t.icon->setVisible(true);
  t.area.refuseDelete = true;
  try {
    t.icon->setVisible(false);
    FAIL() << "no error";
  } catch (const ui::OutOfResourcesError& error) {
    EXPECT_STREQ(error.what(), "Cannot remove shell notification icon");
  }
  EXPECT_FALSE(t.icon->Visible());
}

TEST(TrayIconVisible, RefusedAddsAndModifiesAreIgnored) {
  Tray t;
  t.area.refuseAdd = true;
  t.area.refuseModify = true;
  EXPECT_NO_THROW(t.icon->setVisible(true));
  EXPECT_NO_THROW(t.icon->setHint("x"));
  EXPECT_TRUE(t.icon->Visible());
}

}  // namespace
}  // namespace kelvara::test
