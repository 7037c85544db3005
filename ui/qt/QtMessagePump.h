#pragma once

#include "ui/MessagePump.h"

#include <QCoreApplication>

namespace kelvara::qt {

class QtMessagePump : public ui::MessagePump {
 public:
  void processPendingMessages() override { QCoreApplication::processEvents(); }
};

}  // namespace kelvara::qt
