#include "parent/win32/Utf8Console.h"

namespace kelvara::parent {

Utf8Console::Utf8Console() : before_(::GetConsoleOutputCP()) {
  if (before_ != 0) ::SetConsoleOutputCP(CP_UTF8);
}

Utf8Console::~Utf8Console() {
  if (before_ != 0) ::SetConsoleOutputCP(before_);
}

}  // namespace kelvara::parent
