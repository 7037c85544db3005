#pragma once

#include "platform/Shell.h"

namespace kelvara::platform {

// The shell's "open" verb, with no parameters, no working folder and show command 0.
class Win32Shell : public Shell {
 public:
  void openDocument(const std::string& url) override;
};

}  // namespace kelvara::platform
