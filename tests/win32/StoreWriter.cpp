// Writes a settings store the way the Windows program does, through the shared code over the
// Win32 file system and CNG, for the Linux sqlcipher command to read back. The argument is the
// folder that stands for the machine-wide application-data folder.
#include "platform/SystemCrypto.h"
#include "platform/win32/Win32Calendar.h"
#include "platform/win32/Win32FileSystem.h"
#include "tests/support/FakeGuardChannel.h"
#include "tests/support/FakeMainWindowView.h"
#include "tests/support/FakeNotifyArea.h"
#include "tests/support/FakeProcesses.h"
#include "tests/support/FakeRunKey.h"
#include "tests/support/PlatformFixture.h"
#include "ui/TForm_Main.h"

#include <iostream>

int main(int argc, char** argv) {
  using namespace kelvara;
  if (argc != 2) {
    std::cerr << "usage: kelvara_store_writer FOLDER\n";
    return 2;
  }
  test::FakeKnownFolders folders(argv[1]);
  platform::Win32FileSystem files;
  files.removeFile(folders.folder + "/Quillmar/set.sdb");
  platform::Win32Calendar calendar;
  test::FakeElapsedClock elapsed;
  test::FakeCommandLauncher launcher;
  test::FakePointer pointer;
  test::FakeShell shell;
  test::FakeNotifyArea notifyArea;
  test::FakeRunKey runKey;
  test::FakeProcesses processes;
  test::FakeGuardChannel guard;
  test::FakeMainWindowView view;
  const InstallationSettings settings = test::testSettings();
  try {
    view.timer1.advances(elapsed);
    const platform::PlatformServices services{
        folders,    files,  calendar,  elapsed, platform::systemCrypto(), launcher, pointer, shell,
        notifyArea, runKey, processes, guard};
    ui::TForm_Main form(view, services, settings, std::cerr);
    form.FormCreate();
    view.timer1.fire();
    form.FormDestroy();
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
