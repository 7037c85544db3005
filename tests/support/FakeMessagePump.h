#pragma once

#include "platform/MessagePump.h"

#include <functional>

namespace kelvara::test {

// Counts the drains; pending stands for the user's events that run inside one.
class FakeMessagePump : public platform::MessagePump {
 public:
  void processPendingMessages() override {
    ++calls;
    if (pending) {
      auto events = std::move(pending);
      pending = nullptr;
      events();
    }
  }

  int calls = 0;
  std::function<void()> pending;
};

}  // namespace kelvara::test
