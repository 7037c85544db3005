/*
 * Owns the platform services, the start-up dialogs and the main window with its form, and lends
 * them to the shared entry code through the ApplicationHost interface. Members are destroyed in
 * reverse order of declaration, so what others depend on is declared before them.
 */
#pragma once

#include "app/ApplicationHost.h"
#include "app/InstallationSettings.h"
#include "platform/win32/CngCrypto.h"
#include "platform/win32/PipeGuardChannel.h"
#include "platform/win32/Win32Calendar.h"
#include "platform/win32/Win32CommandLauncher.h"
#include "platform/win32/Win32ElapsedClock.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/Win32KnownFolders.h"
#include "platform/win32/Win32MessagePump.h"
#include "platform/win32/Win32NotifyArea.h"
#include "platform/win32/Win32Pointer.h"
#include "platform/win32/Win32Processes.h"
#include "platform/win32/Win32RunKey.h"
#include "platform/win32/Win32SessionMutex.h"
#include "platform/win32/Win32Shell.h"
#include "ui/win32/Win32MessageDialogs.h"
#include "ui/win32/Win32Window.h"

#include <iostream>
#include <memory>

namespace kelvara::ui {
class TForm_Main;
}

namespace kelvara::win32 {

class Win32MainWindow;

// The Windows build's application: the Win32 window over the Win32 platform layer.
class Win32ApplicationHost : public ApplicationHost {
 public:
  explicit Win32ApplicationHost(InstallationSettings settings);
  // Defined in the source file, where the window and form types are complete, as unique_ptr needs
  // in order to delete them.
  ~Win32ApplicationHost() override;

  void hideApplicationWindow() override;
  // The mutex stays owned by the host and lives as long as it does.
  platform::SessionMutex& sessionMutex() override { return sessionMutex_; }
  void createMainWindow() override;
  int runMessageLoop() override;
  void reportStartupError(const std::string& message) override;

 private:
  // The application's own top-level window, never shown: it owns the start-up error box.
  class ApplicationWindow : public Win32Window {
   public:
    ApplicationWindow();
  };

  InstallationSettings settings_;
  platform::Win32KnownFolders folders_;
  platform::Win32FileSystem files_;
  platform::Win32Calendar calendar_;
  platform::Win32ElapsedClock elapsed_;
  platform::CngCrypto crypto_;
  platform::Win32CommandLauncher launcher_;
  platform::Win32SessionMutex sessionMutex_;
  platform::Win32Pointer pointer_;
  platform::Win32Shell shell_;
  platform::Win32NotifyArea notifyArea_;
  platform::Win32RunKey runKey_;
  platform::Win32Processes processes_;
  platform::PipeGuardChannel guard_{std::cerr};
  // Set only when CoInitializeEx succeeded, so that CoUninitialize is called just to match it.
  bool comInitialised_ = false;
  ULONG_PTR gdiplusToken_ = 0;
  // Declared before the dialogs, which use its handle as their owner.
  ApplicationWindow applicationWindow_;
  Win32MessageDialogs startupDialogs_;
  // Declared before the form, which holds on to this window.
  std::unique_ptr<Win32MainWindow> window_;
  std::unique_ptr<ui::TForm_Main> form_;
};

}  // namespace kelvara::win32
