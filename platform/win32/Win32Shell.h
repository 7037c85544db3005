#pragma once

#include "platform/Shell.h"

namespace kelvara::platform {

// The shell's "open" verb, with no parameters and no working folder; the program that opens the
// document shows its window as it normally does (SW_SHOWNORMAL).
class Win32Shell : public Shell {
 public:
  bool openDocument(const std::string& url) override;
};

}  // namespace kelvara::platform
