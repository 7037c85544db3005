#pragma once

#include <string>

namespace kelvara {

// The in-memory copy of the store's single row; every load replaces all four.
struct LoadedSettings {
  std::string Today;
  std::string Code;  // a password hash or a guard's token, never the password
  std::string Settime;
  std::string Resttime;
};

}  // namespace kelvara
