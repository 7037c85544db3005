#pragma once

#include <windows.h>

namespace kelvara::parent {

// The guard's texts are UTF-8: a console shows them so while the command runs, and gets its own
// code page back after. Without a console, nothing changes.
class Utf8Console {
 public:
  Utf8Console();
  ~Utf8Console();
  Utf8Console(const Utf8Console&) = delete;
  Utf8Console& operator=(const Utf8Console&) = delete;

 private:
  UINT before_;
};

}  // namespace kelvara::parent
