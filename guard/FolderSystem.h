#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::guard {

// One entry of a name's access list, as the system keeps it (Windows' ACE).
struct AccessEntry {
  std::string sid;  // the trustee, as "S-1-5-18"
  std::uint32_t mask = 0;
  bool allow = true;
  bool inheritOnly = false;  // given to what is made inside, not to the name itself
  bool toFiles = false;      // inherited by files made inside
  bool toFolders = false;    // inherited by folders made inside
};

// What stands at a name, seen without following a reparse point.
struct NameFacts {
  enum class Kind { Missing, Folder, File, ReparsePoint, Unreadable };
  Kind kind = Kind::Missing;
  std::string owner;
  bool noAccessList = false;  // a null DACL: everyone may do anything
  std::vector<AccessEntry> access;
  unsigned links = 1;  // a file's hard links
};

// What a guard's folder is for: each gets its own rights when made.
enum class FolderUse {
  Ledger,  // SYSTEM and the Administrators alone
  Store,   // users may also list it and read and write the files the guard makes in it
};

// The file calls the guard's folders need, each on a handle that never follows a reparse point.
class FolderSystem {
 public:
  virtual ~FolderSystem() = default;
  virtual NameFacts facts(const std::string& path) const = 0;
  // The names in a folder (without "." and ".."), or nothing when it cannot be listed.
  virtual std::optional<std::vector<std::string>> names(const std::string& folder) const = 0;
  // A new folder with the rights of its use; false when anything stands at the name.
  virtual bool makeFolder(const std::string& path, FolderUse use) = 0;
  // The name itself moves (a junction, not what it leads to); never over another name.
  virtual bool rename(const std::string& from, const std::string& to) = 0;
  // A file, an empty folder or a reparse point itself goes, through its own handle.
  virtual bool remove(const std::string& path) = 0;
  // The account the guard runs as.
  virtual std::string ownAccount() const = 0;
  // Now, as text fit for a file name.
  virtual std::string nowText() const = 0;
  // Why the last call failed.
  virtual std::string lastError() const = 0;
};

}  // namespace kelvara::guard
