#pragma once

#include "guard/win32/SessionSource.h"

#include <string>

namespace kelvara::guard {

// Test builds only (the ones with recorder commands): Wine reports no WTS sessions, so a test
// names the sessions the guard is to see in a file, one a line: "<session> <account id> <user>
// active|inactive". A missing file is no session.
class TestSessionFile : public SessionSource {
 public:
  explicit TestSessionFile(std::string path) : path_(std::move(path)) {}

  std::optional<std::vector<UserSession>> sessions() override;

 private:
  std::string path_;
};

}  // namespace kelvara::guard
