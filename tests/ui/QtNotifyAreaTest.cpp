#include "ui/TrayIcon/TTrayIcon.h"
#include "ui/qt/QtNotifyArea.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <functional>
#include <sstream>

namespace kelvara::test {
namespace {

template <class Case>
requires requires(const Case& c) {
  c.name;
}
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

namespace nif = platform::nif;
namespace wm = platform::wm;
namespace nin = platform::nin;
using qt::QtNotifyArea;

bool waitFor(const std::function<bool()>& condition, int milliseconds = 3000) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// The Qt layer with a tray host that the test switches on and off, and one utility window that
// records what reaches it.
class Area : public ::testing::Test {
 protected:
  platform::NotifyIconData record() {
    platform::NotifyIconData data;
    data.size = area.recordSize();
    data.window = window;
    data.id = 7;
    data.flags = nif::Message | nif::Icon | nif::Tip;
    data.callbackMessage = 1320;
    data.icon = area.loadIcon("MAINICON");
    data.tip = "Kelvara";
    data.timeout = 10000;
    return data;
  }
  const QSystemTrayIcon* tray() const { return area.trayIcon(window, 7); }
  std::vector<std::intptr_t> notifications() const {
    std::vector<std::intptr_t> result;
    for (const platform::WindowMessage& m : received) {
      EXPECT_EQ(m.message, 1320u);
      EXPECT_EQ(m.wParam, 7u);
      result.push_back(m.lParam);
    }
    return result;
  }

  std::ostringstream log;
  bool host = true;
  int probes = 0;
  QtNotifyArea area{log, [this] {
                      ++probes;
                      return host;
                    }};
  std::vector<platform::WindowMessage> received;
  platform::WindowHandle window =
      area.allocateUtilityWindow([this](platform::WindowMessage& message) { received.push_back(message); });
};

struct ActivationCase {
  std::string name;
  QSystemTrayIcon::ActivationReason reason;
  std::vector<std::intptr_t> notifications;
};

class Activation : public Area, public ::testing::WithParamInterface<ActivationCase> {};

TEST_P(Activation, BecomesTheNotificationsWindowsSends) {
  ASSERT_TRUE(area.addIcon(record()));
  area.activate(window, 7, GetParam().reason);
  EXPECT_EQ(notifications(), GetParam().notifications);
}

INSTANTIATE_TEST_SUITE_P(
    QtNotifyArea, Activation,
    ::testing::Values(ActivationCase{"Click", QSystemTrayIcon::Trigger, {wm::LButtonDown, wm::LButtonUp}},
                      ActivationCase{"DoubleClick", QSystemTrayIcon::DoubleClick, {wm::LButtonDblClk}},
                      ActivationCase{"Context", QSystemTrayIcon::Context, {wm::RButtonDown, wm::RButtonUp}},
                      ActivationCase{
                          "Middle", QSystemTrayIcon::MiddleClick, {wm::MButtonDown, wm::MButtonUp}},
                      ActivationCase{"Unknown", QSystemTrayIcon::Unknown, {}}),
    [](const auto& tested) { return tested.param.name; });

TEST_F(Area, NoCallbacksWithoutTheMessageFlagOrForAnotherIcon) {
  platform::NotifyIconData silent = record();
  silent.flags = nif::Icon;
  ASSERT_TRUE(area.addIcon(silent));
  area.activate(window, 7, QSystemTrayIcon::Trigger);
  area.activate(window, 8, QSystemTrayIcon::Trigger);
  EXPECT_TRUE(received.empty());
}

TEST_F(Area, AddModifyDeleteShowUpdateAndHideTheQtIcon) {
  EXPECT_FALSE(area.modifyIcon(record())) << "not added yet";
  ASSERT_TRUE(area.addIcon(record()));
  EXPECT_FALSE(area.addIcon(record())) << "already there";
  ASSERT_NE(tray(), nullptr);
  EXPECT_TRUE(tray()->isVisible());
  EXPECT_EQ(tray()->toolTip(), "Kelvara");
  EXPECT_FALSE(tray()->icon().isNull());

  platform::NotifyIconData data = record();
  data.tip = "距离关机还有119分59秒";
  ASSERT_TRUE(area.modifyIcon(data));
  EXPECT_EQ(tray()->toolTip(), QString::fromUtf8("距离关机还有119分59秒"));

  // A modify carries only the members its flags name.
  data.flags = nif::Message | nif::Icon;
  data.tip = "";
  data.icon = 0;
  ASSERT_TRUE(area.modifyIcon(data));
  EXPECT_EQ(tray()->toolTip(), QString::fromUtf8("距离关机还有119分59秒"));
  EXPECT_TRUE(tray()->icon().isNull());

  EXPECT_TRUE(area.deleteIcon(data));
  EXPECT_EQ(tray(), nullptr);
  EXPECT_FALSE(area.deleteIcon(data)) << "already gone";
  EXPECT_FALSE(area.modifyIcon(data));
  EXPECT_TRUE(log.str().empty());
}

TEST_F(Area, WithoutATrayHostTheIconWaitsWithoutPollingAndSaysSoOnce) {
  host = false;
  ASSERT_TRUE(area.addIcon(record()));
  EXPECT_EQ(tray(), nullptr);
  const int probesWhenAdded = probes;
  waitFor([] { return false; }, 1500);
  EXPECT_EQ(probes, probesWhenAdded) << "nothing asks for a host until one may have come";
  platform::NotifyIconData data = record();
  data.tip = "距离关机还有119分58秒";
  EXPECT_TRUE(area.modifyIcon(data)) << "a waiting icon takes changes";
  EXPECT_TRUE(area.deleteIcon(data)) << "and can be removed";
  ASSERT_TRUE(area.addIcon(data));
  EXPECT_EQ(log.str(),
            "Kelvara: no notification area (system tray) is running; the icon appears when one starts.\n");

  area.lookForHost();
  EXPECT_EQ(tray(), nullptr) << "no host yet";
  host = true;
  area.lookForHost();
  ASSERT_NE(tray(), nullptr);
  EXPECT_TRUE(tray()->isVisible());
  EXPECT_EQ(tray()->toolTip(), QString::fromUtf8("距离关机还有119分58秒"));
  const std::string told = log.str();
  EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1);
}

TEST_F(Area, ABalloonEndsWithItsTimeoutAndIsNotShownTwiceWhileUp) {
  ASSERT_TRUE(area.addIcon(record()));
  platform::NotifyIconData data = record();
  data.flags |= nif::Info;
  data.info = "text";
  data.infoTitle = "title";
  data.timeout = 100;
  ASSERT_TRUE(area.modifyIcon(data));
  data.tip = "a new hint";
  ASSERT_TRUE(area.modifyIcon(data));
  EXPECT_EQ(area.balloonsShown(), 1);

  ASSERT_TRUE(waitFor([&] { return !received.empty(); }));
  EXPECT_EQ(notifications(), std::vector<std::intptr_t>{nin::BalloonTimeout});

  ASSERT_TRUE(area.modifyIcon(data));
  EXPECT_EQ(area.balloonsShown(), 2) << "an ended balloon comes back on request";
  data.info = "other text";
  ASSERT_TRUE(area.modifyIcon(data));
  EXPECT_EQ(area.balloonsShown(), 3) << "a different balloon replaces the one up";
}

TEST_F(Area, AClickedBalloonReportsTheClickAndNoTimeout) {
  ASSERT_TRUE(area.addIcon(record()));
  platform::NotifyIconData data = record();
  data.flags |= nif::Info;
  data.info = "text";
  data.timeout = 50;
  ASSERT_TRUE(area.modifyIcon(data));
  area.balloonClicked(window, 7);
  area.balloonClicked(window, 7);
  waitFor([] { return false; }, 150);
  EXPECT_EQ(notifications(), std::vector<std::intptr_t>{nin::BalloonUserClick});
}

TEST_F(Area, ReleasingTheWindowTakesItsIconsAway) {
  ASSERT_TRUE(area.addIcon(record()));
  area.releaseUtilityWindow(window);
  EXPECT_EQ(tray(), nullptr);
  area.activate(window, 7, QSystemTrayIcon::Trigger);
  EXPECT_TRUE(received.empty());
  EXPECT_FALSE(area.deleteIcon(record()));
}

TEST_F(Area, TheProgramIconComesFromTheResourcesInEverySize) {
  const platform::IconHandle handle = area.loadIcon("MAINICON");
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(area.loadIcon("MAINICON"), handle);
  QList<int> widths;
  for (const QSize& size : area.icon(handle).availableSizes())
    widths.push_back(size.width());
  std::sort(widths.begin(), widths.end());
  EXPECT_EQ(widths, (QList<int>{16, 22, 24, 32, 48, 64, 128, 256}));
  for (const std::string name : {"NOSUCHICON", "", "../MAINICON", "MAINICON/16.png"})
    EXPECT_EQ(area.loadIcon(name), 0u) << name;
}

// The component over the real layer, as the main window will use it.
TEST(QtTrayIcon, HintVisibleAndClick) {
  std::ostringstream log;
  QtNotifyArea area(log, [] { return true; });
  ui::TTrayIcon icon(area, "Kelvara");
  int clicks = 0;
  icon.setOnClick([&](ui::TTrayIcon&) { ++clicks; });

  icon.setHint("距离关机还有1分0秒");
  icon.setVisible(true);

  // The utility window's handle is the icon's id.
  const platform::WindowHandle window = 0x1000;
  const QSystemTrayIcon* tray = area.trayIcon(window, static_cast<std::uint32_t>(window));
  ASSERT_NE(tray, nullptr);
  EXPECT_EQ(tray->toolTip(), QString::fromUtf8("距离关机还有1分0秒"));
  EXPECT_FALSE(tray->icon().isNull());

  area.activate(window, static_cast<std::uint32_t>(window), QSystemTrayIcon::Trigger);
  EXPECT_EQ(clicks, 1);

  icon.setBalloonHint("text");
  icon.setBalloonTimeout(50);
  icon.ShowBalloonHint();
  EXPECT_EQ(area.balloonsShown(), 1);
  waitFor([] { return false; }, 150);
  icon.setHint("距离关机还有0分59秒");
  EXPECT_EQ(area.balloonsShown(), 1) << "an ended balloon stays away";

  EXPECT_NO_THROW(icon.setVisible(false));
  EXPECT_EQ(area.trayIcon(window, static_cast<std::uint32_t>(window)), nullptr);
}

}  // namespace
}  // namespace kelvara::test
