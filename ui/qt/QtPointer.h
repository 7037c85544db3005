#pragma once

#include "platform/Pointer.h"

#include <QCursor>

namespace kelvara::qt {

// Works on X11; Wayland does not let a program move the pointer.
class QtPointer : public platform::Pointer {
 public:
  void moveTo(int x, int y) override { QCursor::setPos(x, y); }
};

}  // namespace kelvara::qt
