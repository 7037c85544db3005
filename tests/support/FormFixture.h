#pragma once

#include "app/InstallationSettings.h"
#include "platform/linux/OpenSslCrypto.h"
#include "tests/support/FakeCalendar.h"
#include "tests/support/FakeCommandLauncher.h"
#include "tests/support/FakeFileSystem.h"
#include "tests/support/FakeKnownFolders.h"
#include "tests/support/FakeMainWindowView.h"
#include "tests/support/FakePointer.h"
#include "tests/support/FakeProcesses.h"
#include "tests/support/FakeRunKey.h"
#include "tests/support/StoreFile.h"
#include "tests/support/TempDir.h"
#include "ui/TForm_Main.h"

#include <memory>
#include <sstream>

namespace kelvara::test {

inline InstallationSettings testSettings() {
  return {"brqzt_wn",       "580917", {"/recorder/poweroff"}, {"/recorder/wake-screen"},
          "file:///readme", "Zarvel2"};
}

// The whole main window's behaviour over fakes, with a real store file in a temporary folder.
class FormFixture {
 public:
  FormFixture() : folders(dir.path() + "/appdata") { recreate(); }

  // A new window over the same folder: what a restart of the program sees.
  void recreate() {
    form.reset();
    view = std::make_unique<FakeMainWindowView>();
    form = std::make_unique<ui::TForm_Main>(*view, services(), settings, errors);
  }

  platform::PlatformServices services() {
    return {folders, files, calendar, crypto, launcher, pointer, runKey, processes};
  }

  std::string storePath() const { return folders.folder + "/Quillmar/set.sdb"; }
  StoreFile storeFile() const { return StoreFile(storePath(), settings.storePassword); }

  TempDir dir;
  InstallationSettings settings = testSettings();
  FakeKnownFolders folders;
  FakeFileSystem files;
  FakeCalendar calendar;
  platform::OpenSslCrypto crypto;
  FakeCommandLauncher launcher;
  FakePointer pointer;
  FakeRunKey runKey;
  FakeProcesses processes;
  std::ostringstream errors;
  std::unique_ptr<FakeMainWindowView> view;
  std::unique_ptr<ui::TForm_Main> form;
};

}  // namespace kelvara::test
