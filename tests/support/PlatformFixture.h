#pragma once

#include "app/InstallationSettings.h"
#include "platform/PlatformServices.h"
#include "platform/SystemCrypto.h"
#include "tests/support/FakeCalendar.h"
#include "tests/support/FakeCommandLauncher.h"
#include "tests/support/FakeElapsedClock.h"
#include "tests/support/FakeFileSystem.h"
#include "tests/support/FakeGuardChannel.h"
#include "tests/support/FakeKnownFolders.h"
#include "tests/support/FakeNotifyArea.h"
#include "tests/support/FakePointer.h"
#include "tests/support/FakeProcesses.h"
#include "tests/support/FakeRunKey.h"
#include "tests/support/FakeWindowParts.h"
#include "tests/support/StoreFile.h"
#include "tests/support/TempDir.h"

#include <sstream>

namespace kelvara::test {

inline InstallationSettings testSettings() {
  return {"brqzt_wn", "580917", {"/recorder/poweroff"}, {"/recorder/wake-screen"}, "file:///readme",
          "2.1",      "Zarvel2"};
}

// Recording platform services over a temporary folder that holds a real store file.
class PlatformFixture {
 public:
  PlatformFixture() : folders(dir.path() + "/appdata") {}

  platform::PlatformServices services() {
    return {folders, files, calendar,   elapsed, crypto,    launcher,
            pointer, shell, notifyArea, runKey,  processes, guardChannel ? *guardChannel : guard};
  }
  std::string storePath() const { return folders.folder + "/Quillmar/set.sdb"; }
  StoreFile storeFile() const { return StoreFile(storePath(), settings.storePassword); }

  TempDir dir;
  InstallationSettings settings = testSettings();
  FakeKnownFolders folders;
  FakeFileSystem files;
  FakeCalendar calendar;
  FakeElapsedClock elapsed;
  const platform::Crypto& crypto = platform::systemCrypto();
  FakeCommandLauncher launcher;
  FakePointer pointer;
  FakeShell shell;
  FakeNotifyArea notifyArea;
  FakeRunKey runKey;
  FakeProcesses processes;
  FakeGuardChannel guard;
  // The real channel instead of the fake, where a test gives one.
  platform::GuardChannel* guardChannel = nullptr;
  std::ostringstream errors;
};

}  // namespace kelvara::test
