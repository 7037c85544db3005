#pragma once

namespace kelvara::platform {

class MessagePump {
 public:
  virtual ~MessagePump() = default;
  // Runs every user-interface event that is waiting, then returns.
  virtual void processPendingMessages() = 0;
};

}  // namespace kelvara::platform
