#pragma once

#include "platform/NotifyArea.h"

#include <windows.h>

#include <shellapi.h>

namespace kelvara::platform {

// Shell_NotifyIconW and a hidden top-level utility window per icon. Top-level, not message-only:
// only top-level windows receive the shell's "TaskbarCreated" broadcast and WM_QUERYENDSESSION.
class Win32NotifyArea : public NotifyArea {
 public:
  bool addIcon(const NotifyIconData& data) override;
  bool modifyIcon(const NotifyIconData& data) override;
  bool deleteIcon(const NotifyIconData& data) override;

  std::uint32_t recordSize() const override;

  WindowHandle allocateUtilityWindow(MessageHandler handler) override;
  void releaseUtilityWindow(WindowHandle window) override;
  std::uint32_t shellRestartMessage() const override;

  // At the size of the notification area's icons; falls back to the system's application icon
  // when the program has no such resource.
  IconHandle loadIcon(const std::string& resourceName) override;

  ScreenPoint cursorPos() const override;
  std::int16_t keyState(int virtualKey) const override;

  // The main window, once the program has one; until then the first utility window.
  void setMainWindow(WindowHandle window) { mainWindow_ = window; }
  void bringMainWindowToFront() override;
  void processPendingMessages() override;

  std::unique_ptr<platform::Timer> createTimer() override;

  // The Windows record of data: texts in UTF-16, cut to their buffers, always terminated.
  static NOTIFYICONDATAW record(const NotifyIconData& data);
  // The record size the shell of the given major version expects.
  static std::uint32_t recordSizeFor(unsigned long majorVersion);

 private:
  WindowHandle mainWindow_ = 0;
  WindowHandle firstUtilityWindow_ = 0;
};

}  // namespace kelvara::platform
