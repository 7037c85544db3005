#pragma once

#include "platform/NotifyIconData.h"
#include "platform/Timer.h"
#include "platform/WindowMessage.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kelvara::platform {

// Virtual-key codes whose state the icon component reads.
namespace vk {
inline constexpr int Shift = 0x10;
inline constexpr int Control = 0x11;
inline constexpr int Menu = 0x12;  // Alt
}  // namespace vk

struct ScreenPoint {
  int x = 0;
  int y = 0;
};

// The shell and window services behind a notification-area icon: the notify-icon calls, the
// hidden utility window that receives the icon's callback message and the session messages,
// and what the icon's mouse events report.
class NotifyArea {
 public:
  virtual ~NotifyArea() = default;

  // The notify-icon calls; each returns whether the shell accepted it. The icon is known by the
  // record's window and id; a modify applies only the members its flags name.
  virtual bool addIcon(const NotifyIconData& data) = 0;
  virtual bool modifyIcon(const NotifyIconData& data) = 0;
  virtual bool deleteIcon(const NotifyIconData& data) = 0;

  // The size the shell expects in NotifyIconData::size on this system.
  virtual std::uint32_t recordSize() const = 0;

  // A hidden window whose messages go to handler, until it is released.
  virtual WindowHandle allocateUtilityWindow(MessageHandler handler) = 0;
  virtual void releaseUtilityWindow(WindowHandle window) = 0;

  // The message the shell broadcasts when it has started again (its icons are then gone);
  // 0 where the system has none.
  virtual std::uint32_t shellRestartMessage() const = 0;

  // An icon of the program's own resources, 0 when there is none by that name.
  virtual IconHandle loadIcon(const std::string& resourceName) = 0;

  virtual ScreenPoint cursorPos() const = 0;
  // Negative while the key is down, as GetKeyState reports it.
  virtual std::int16_t keyState(int virtualKey) const = 0;

  // What a popup menu of the icon needs first: the application's main window in front, and
  // the user-interface events that are waiting handled.
  virtual void bringMainWindowToFront() = 0;
  virtual void processPendingMessages() = 0;

  // A new, disabled user-interface timer.
  virtual std::unique_ptr<platform::Timer> createTimer() = 0;
};

}  // namespace kelvara::platform
