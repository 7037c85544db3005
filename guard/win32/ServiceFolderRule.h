#pragma once

#include "guard/FolderSystem.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvara::guard {

// Owner and DACL of one object on the service's path.
struct ObjectRights {
  enum class Kind {
    Program,  // a program the service manager starts as SYSTEM
    Folder,   // the folder those programs are in
    Above,    // a folder above it, whose children can be renamed away
  };
  Kind kind = Kind::Folder;
  std::string path;
  bool read = true;     // false: its descriptor could not be read
  std::string owner;    // the owner's SID
  bool hasDacl = true;  // false: a null DACL, which lets everyone do everything
  std::vector<AccessEntry> dacl;
};

// Whether a folder is fit to hold the programs of a service of SYSTEM: nobody but SYSTEM, the
// Administrators, TrustedInstaller and the administrator who installs may change what the service
// manager starts from it. A user
// who may write a program there, add one, change the folder's rights or rename the folder away
// (and put another in its place) would run their own program as SYSTEM.
// Deny entries are not weighed: a folder that needs one to be safe is refused all the same.
class ServiceFolderRule {
 public:
  // What makes the folder unfit, one sentence each; nothing when it is fit. installer: the SID of
  // the account that installs, an administrator (a folder it made without elevation is its own).
  static std::vector<std::string> problems(const std::vector<ObjectRights>& objects,
                                           const std::string& installer);

  // The rights that change what a program or a folder of that kind leads to.
  static std::uint32_t changingRights(ObjectRights::Kind kind);

  // "Users", "Everyone", ... for the accounts a standard user belongs to; the SID otherwise.
  static std::string accountName(const std::string& sid);
};

}  // namespace kelvara::guard
