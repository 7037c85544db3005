#pragma once

#include "platform/MessagePump.h"

#include <windows.h>

namespace kelvara::platform {

// Dispatches the thread's waiting messages. A quit request is put back for the main loop.
class Win32MessagePump : public platform::MessagePump {
 public:
  void processPendingMessages() override;

  // Translates and dispatches one message, as the program's loop does. In a window that holds
  // controls, Tab and Shift+Tab move the focus between them.
  static void dispatch(MSG& message);
};

}  // namespace kelvara::platform
