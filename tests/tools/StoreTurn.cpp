// One start of the program and one second of its countdown over the real store under the
// machine-wide folder argv[1], as whichever user runs it. Prints the remaining time before and
// after the second; any error goes to standard error with status 1.
#include "platform/linux/LinuxCalendar.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxKnownFolders.h"
#include "platform/linux/OpenSslCrypto.h"
#include "tests/support/FakeCommandLauncher.h"
#include "tests/support/FakeElapsedClock.h"
#include "tests/support/FakeMainWindowView.h"
#include "tests/support/FakeNotifyArea.h"
#include "tests/support/FakePointer.h"
#include "tests/support/FakeProcesses.h"
#include "tests/support/FakeRunKey.h"
#include "tests/support/FakeWindowParts.h"
#include "tests/support/PlatformFixture.h"
#include "ui/TForm_Main.h"

#include <iostream>

int main(int argc, char* argv[]) {
  namespace platform = kelvara::platform;
  namespace test = kelvara::test;
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " COMMON-APPDATA-FOLDER\n";
    return 2;
  }
  test::FakeMainWindowView view;
  platform::LinuxKnownFolders folders(argv[1]);
  platform::LinuxFileSystem files;
  platform::LinuxCalendar calendar;
  test::FakeElapsedClock elapsed;
  view.timer1.advances(elapsed);
  platform::OpenSslCrypto crypto;
  test::FakeCommandLauncher launcher;
  test::FakePointer pointer;
  test::FakeRunKey runKey;
  test::FakeProcesses processes;
  test::FakeShell shell;
  test::FakeNotifyArea notifyArea;
  const platform::PlatformServices services{folders, files, calendar,   elapsed, crypto,   launcher,
                                            pointer, shell, notifyArea, runKey,  processes};
  const kelvara::InstallationSettings settings = test::testSettings();
  kelvara::ui::TForm_Main form(view, services, settings, std::cerr);
  try {
    form.FormCreate();
    const std::string before = view.textTime.text();
    view.timer1.fire();  // a failed store write is reported, not thrown
    form.FormDestroy();
    if (!view.messages.shown.empty()) return 1;
    std::cout << before << " " << view.textTime.text() << "\n";
  } catch (const std::exception& error) {
    std::cerr << "Kelvara: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
