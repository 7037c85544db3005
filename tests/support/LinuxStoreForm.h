#pragma once

#include "platform/linux/LinuxCalendar.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxKnownFolders.h"
#include "platform/linux/OpenSslCrypto.h"
#include "tests/support/FakeElapsedClock.h"
#include "tests/support/FakeMainWindowView.h"
#include "tests/support/PlatformFixture.h"
#include "ui/TForm_Main.h"

#include <iostream>
#include <string>

namespace kelvara::test {

// The window's behaviour over the machine's own folders, files, calendar and crypto, with the
// window, the tray and the commands recorded: the store as the program meets it. Each firing of
// the timer lets its second pass.
class LinuxStoreForm {
 public:
  explicit LinuxStoreForm(const std::string& commonAppData) : folders(commonAppData) {
    view.timer1.advances(elapsed);
  }

  FakeMainWindowView view;
  platform::LinuxKnownFolders folders;
  platform::LinuxFileSystem files;
  platform::LinuxCalendar calendar;
  FakeElapsedClock elapsed;
  platform::OpenSslCrypto crypto;
  FakeCommandLauncher launcher;
  FakePointer pointer;
  FakeRunKey runKey;
  FakeProcesses processes;
  FakeShell shell;
  FakeNotifyArea notifyArea;
  FakeGuardChannel guard;
  ui::TForm_Main form{view,
                      {folders, files, calendar, elapsed, crypto, launcher, pointer, shell, notifyArea,
                       runKey, processes, guard},
                      testSettings(),
                      std::cerr};
};

}  // namespace kelvara::test
