#pragma once

#include "ui/MessagePump.h"

namespace kelvara::platform {

// Dispatches the thread's waiting messages. A quit request is put back for the main loop.
class Win32MessagePump : public ui::MessagePump {
 public:
  void processPendingMessages() override;
};

}  // namespace kelvara::platform
