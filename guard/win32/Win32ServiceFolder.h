#pragma once

#include "guard/win32/ServiceFolderRule.h"

#include <string>
#include <vector>

namespace kelvara::guard {

// The owners and DACLs on the way to a service's programs, for ServiceFolderRule: each program,
// their folder, and every folder above it up to the drive's root.
class Win32ServiceFolder {
 public:
  static std::vector<ObjectRights> rights(const std::wstring& folder,
                                          const std::vector<std::wstring>& programs);
  // The SID of the account this process runs as.
  static std::string ownAccount();

 private:
  static ObjectRights read(const std::wstring& path, ObjectRights::Kind kind);
};

}  // namespace kelvara::guard
