/*
 * Moves the mouse pointer to the given screen coordinates through SetCursorPos.
 */
#include "platform/win32/Win32Pointer.h"

#include <windows.h>

namespace kelvara::platform {

void Win32Pointer::moveTo(int x, int y) {
  ::SetCursorPos(x, y);
}

}  // namespace kelvara::platform
