#pragma once

#include "app/AutostartEntry.h"
#include "app/InstallationSettings.h"
#include "app/StartupSequence.h"
#include "budget/CountdownClock.h"
#include "budget/PasswordHash.h"
#include "budget/SettingsStore.h"
#include "lock/ParentLock.h"
#include "platform/PlatformServices.h"
#include "ui/ErrorReport.h"
#include "ui/GuardFollower.h"
#include "ui/TrayIcon/TTrayIcon.h"

#include <iosfwd>
#include <string>

namespace kelvara::ui {

class MainWindowView;

// The main window's behaviour, whatever toolkit draws it. It owns the store, the clock, the
// parent lock and the handlers; the view owns the controls.
class TForm_Main {
 public:
  TForm_Main(MainWindowView& view, const platform::PlatformServices& services,
             const InstallationSettings& settings, std::ostream& errorLog);

  void FormCreate();
  void FormDestroy();

  void Text_titleMouseDown();
  void Image_logoDblClick();
  void TrayIcon1Click();
  void Button_moresoftClick();
  // The tray icon's menu item: the child asks the parent for more time.
  void MenuItem_askClick();

  const std::string& statusText() const { return TrayIcon1.Hint(); }
  SettingsStore& store() { return store_; }
  CountdownClock& clock() { return clock_; }
  ParentLock& parentLock() { return lock_; }
  GuardFollower& guardFollower() { return guardFollower_; }
  ErrorReport& errorReport() { return errorReport_; }
  TTrayIcon& trayIcon() { return TrayIcon1; }

 private:
  void connectEvents();
  void setStatusText(const std::string& text);

  MainWindowView& view_;
  platform::Shell& shell_;
  std::string makerUrl_;
  ErrorReport errorReport_;
  TTrayIcon TrayIcon1;
  PasswordHash passwordHash_;
  SettingsStore store_;
  CountdownClock clock_;
  AutostartEntry autostart_;
  StartupSequence startup_;
  ParentLock lock_;
  GuardFollower guardFollower_;
};

}  // namespace kelvara::ui
