#pragma once

#include "app/ApplicationHost.h"
#include "app/InstallationSettings.h"
#include "platform/linux/LinuxCalendar.h"
#include "platform/linux/LinuxCommandLauncher.h"
#include "platform/linux/LinuxElapsedClock.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxKnownFolders.h"
#include "platform/linux/LinuxProcesses.h"
#include "platform/linux/LinuxRunKey.h"
#include "platform/linux/LinuxSessionMutex.h"
#include "platform/linux/OpenSslCrypto.h"
#include "ui/qt/QtGuardChannel.h"
#include "ui/qt/QtNotifyArea.h"
#include "ui/qt/QtPointer.h"
#include "ui/qt/QtShell.h"

#include <iostream>
#include <memory>

class QApplication;

namespace kelvara::ui {
class TForm_Main;
}

namespace kelvara::qt {

class QtMainWindow;

// The Linux build's application: Qt widgets over the Linux platform layer.
class QtApplicationHost : public ApplicationHost {
 public:
  QtApplicationHost(QApplication& application, InstallationSettings settings, std::string commonAppData,
                    std::string autostartDir);
  ~QtApplicationHost() override;

  void hideApplicationWindow() override;
  platform::SessionMutex& sessionMutex() override { return sessionMutex_; }
  void createMainWindow() override;
  int runMessageLoop() override;
  void reportStartupError(const std::string& message) override;

 private:
  QApplication& application_;
  InstallationSettings settings_;
  platform::LinuxKnownFolders folders_;
  platform::LinuxFileSystem files_;
  platform::LinuxCalendar calendar_;
  platform::LinuxElapsedClock elapsed_;
  platform::OpenSslCrypto crypto_;
  platform::LinuxCommandLauncher launcher_;
  platform::LinuxSessionMutex sessionMutex_;
  QtPointer pointer_;
  QtShell shell_;
  QtNotifyArea notifyArea_{std::cerr};
  platform::LinuxRunKey runKey_;
  platform::LinuxProcesses processes_;
  QtGuardChannel guard_{std::cerr};
  std::unique_ptr<QtMainWindow> window_;
  std::unique_ptr<ui::TForm_Main> form_;
};

}  // namespace kelvara::qt
