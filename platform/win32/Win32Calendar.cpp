#include "platform/win32/Win32Calendar.h"

#include <windows.h>

namespace kelvara::platform {

LocalDate Win32Calendar::today() const {
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  return {local.wYear, local.wMonth, local.wDay};
}

}  // namespace kelvara::platform
