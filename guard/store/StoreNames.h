#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kelvara::guard {

// What stands at a name, as the system shows it without following a link.
struct NameLook {
  long long id = 0;  // the file's own number (inode, file index): another file at the name has another
  long long size = 0;
  long long changedSeconds = 0;  // the change time
  long long changedNanoseconds = 0;
  bool regular = false;
};

// The file calls the guard's store needs beside SQLite's, on each system: the store's folder is
// every user's, so whatever stands at the store's names is looked at without following it.
class StoreNames {
 public:
  virtual ~StoreNames() = default;
  virtual std::optional<NameLook> look(const std::string& path) const = 0;
  // Whether a change time that stood still means nobody wrote: not where a file's writer may set
  // it back.
  virtual bool changeTimesTrusted() const = 0;
  // Now, on the clock of the change times.
  virtual std::int64_t nowSeconds() const = 0;
  // Anything but a regular file at the name goes, never followed; true when a regular file the
  // guard may write, or nothing, stands there now.
  virtual bool clear(const std::string& path) = 0;
  virtual bool renameOver(const std::string& from, const std::string& to) = 0;
  // Where users may write the files of the store's folder but make none (Windows), an empty file
  // is made at a name where nothing stands, so that the program finds its journal there.
  virtual void provide(const std::string& /*path*/) {}
  // Why the last call failed.
  virtual std::string lastError() const = 0;
};

}  // namespace kelvara::guard
