/*
 * Windows version of the Pointer interface, which places the mouse cursor.
 */
#pragma once

#include "platform/Pointer.h"

namespace kelvara::platform {

class Win32Pointer : public Pointer {
 public:
  void moveTo(int x, int y) override;
};

}  // namespace kelvara::platform
