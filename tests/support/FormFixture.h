#pragma once

#include "platform/Utf8Path.h"
#include "tests/support/FakeMainWindowView.h"
#include "tests/support/PlatformFixture.h"
#include "ui/TForm_Main.h"

#include <filesystem>
#include <memory>

namespace kelvara::test {

// The whole main window's behaviour over fakes, with a real store file in a temporary folder.
class FormFixture : public PlatformFixture {
 public:
  // With a guard channel given, the form announces through it instead of the recording fake.
  explicit FormFixture(platform::GuardChannel* realGuard = nullptr) {
    guardChannel = realGuard;
    recreate();
  }

  // A new window over the same folder: what a restart of the program sees.
  void recreate() {
    form.reset();
    view = std::make_unique<FakeMainWindowView>();
    view->timer1.advances(elapsed);
    form = std::make_unique<ui::TForm_Main>(*view, services(), settings, errors);
  }

  // Puts a folder where the store file was, so that every later open fails. The connection is
  // closed first: Windows deletes no open file.
  void makeStoreUnopenable() {
    form->store().close();
    std::filesystem::remove(platform::utf8Path(storePath()));
    std::filesystem::create_directory(platform::utf8Path(storePath()));
  }

  std::unique_ptr<FakeMainWindowView> view;
  std::unique_ptr<ui::TForm_Main> form;
};

}  // namespace kelvara::test
