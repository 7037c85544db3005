#pragma once

#include "guard/FolderSystem.h"

#include <iosfwd>
#include <string>

namespace kelvara::guard {

// The guard's folders under the machine's shared data folder, where every user may make folders
// and links: nothing that stands at their names before the guard made them is used, or read.
// Whatever is not the guard's own (another owner, a reparse point, a file, rights that let users
// in, anything inside that the guard would not make) is renamed aside and a new folder is made.
// The files the guard loads are the guard's only when SYSTEM, the Administrators or the guard's
// own account owns them.
class TrustedFolders {
 public:
  TrustedFolders(FolderSystem& system, std::ostream& log);

  // Why what stands at path is not a folder of the guard's for that use; empty when it is, or
  // when nothing stands there.
  std::string whyNotOurs(const std::string& path, FolderUse use) const;
  // True when a folder of the guard's stands at path after.
  bool prepare(const std::string& path, FolderUse use);
  // True when a file the guard may load stands at path; a file of another owner, a link or a
  // folder there is renamed aside, said on the log.
  bool mayLoad(const std::string& path);

  // The guard's folder goes with the names the guard makes in it; anything else there stays, and
  // so does the folder. Nothing is followed or recursed into. True when nothing stands at path after.
  bool remove(const std::string& path, FolderUse use);

  bool trusted(const std::string& account) const;
  // Where what stands at path goes: beside it, under a name that tells when.
  std::string asideName(const std::string& path, int attempt) const;

 private:
  std::string whyNotOursInside(const std::string& folder, FolderUse use) const;
  bool setAside(const std::string& path, const std::string& why);

  FolderSystem& system_;
  std::ostream& log_;
};

}  // namespace kelvara::guard
