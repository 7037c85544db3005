/*
 * Drives the main form through start-up, timer ticks, a double click on the logo and shutdown,
 * with a fake notify area that records the tray calls. The tests read the icon's tip and the kind
 * of call from those records, so FormCreate has to run before last() has an icon to show.
 */
#include "tests/support/FormFixture.h"
#include "ui/TrayIcon/OutOfResourcesError.h"

#include <gtest/gtest.h>

namespace kelvara::test {
namespace {

using Kind = FakeNotifyArea::Kind;

TEST(MainWindowTray, TheIconShowsTheStatusTextAndGoesAtShutdown) {
  FormFixture f;
  EXPECT_TRUE(f.notifyArea.calls.empty()) << "hidden until start-up ends";
  f.form->FormCreate();
  ASSERT_EQ(f.notifyArea.count(Kind::Add), 1u);
  EXPECT_EQ(f.notifyArea.last().tip, "Kelvara");

  f.view->imageLogo.dblClick();
  f.view->timer1.fire();
  EXPECT_EQ(f.notifyArea.last().tip, "距离关机还有119分59秒") << "hidden, the hint still counts";
  // A tick takes one second off the hint: 119 min 59 s becomes 119 min 58 s.
  f.view->timer1.fire();
  EXPECT_EQ(f.notifyArea.last().tip, "距离关机还有119分58秒");

  f.form->FormDestroy();
  EXPECT_EQ(f.notifyArea.calls.back().kind, Kind::Delete);
  EXPECT_FALSE(f.form->store().connection().connected());
}

TEST(MainWindowTray, ALeftClickOnTheIconShowsTheWindow) {
  FormFixture f;
  f.form->FormCreate();
  f.view->imageLogo.dblClick();
  ASSERT_FALSE(f.view->visible);
  // The click goes to the window and message number that the icon itself was last shown with.
  const auto window = f.notifyArea.last().window;
  const auto callback = f.notifyArea.last().callbackMessage;
  f.notifyArea.send(window, callback, 0, platform::wm::LButtonDown);
  f.notifyArea.send(window, callback, 0, platform::wm::LButtonUp);
  EXPECT_TRUE(f.view->visible);
}

TEST(MainWindowTray, ARefusedIconRemovalStillClosesTheStore) {
  FormFixture f;
  f.form->FormCreate();
  f.view->timer1.fire();
  f.notifyArea.refuseDelete = true;
  EXPECT_THROW(f.form->FormDestroy(), ui::OutOfResourcesError);
  EXPECT_FALSE(f.form->store().connection().connected());
}

}  // namespace
}  // namespace kelvara::test
