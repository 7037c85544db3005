/*
 * Runs the Qt events already pending, then returns; their handlers execute inside the call.
 */
#pragma once

#include "platform/MessagePump.h"

#include <QCoreApplication>

namespace kelvara::qt {

class QtMessagePump : public platform::MessagePump {
 public:
  void processPendingMessages() override { QCoreApplication::processEvents(); }
};

}  // namespace kelvara::qt
