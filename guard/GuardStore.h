#pragma once

#include "db/Connection.h"
#include "db/Encryption.h"

#include <iosfwd>
#include <optional>
#include <string>

namespace kelvara {
namespace platform {
class Calendar;
class Crypto;
class FileSystem;
}  // namespace platform

namespace guard {

// The program's store as the guard reaches it: the same file, key and row, opened for each read
// and write so that a file replaced meanwhile is the one read next. It never creates the store:
// a file that root created would be closed to every user who logs on.
class GuardStore {
 public:
  GuardStore(const std::string& dataFolder, const std::string& storePassword, const platform::Crypto& crypto,
             platform::FileSystem& files, const platform::Calendar& calendar, std::ostream& log);

  // The stored remaining time, or nothing when the store cannot be read as the program reads it.
  std::optional<std::string> readRemaining();
  void writeRemaining(const std::string& remaining);
  // A stored day other than today gives today's full budget, as the program does at its start.
  void rollDayOver();

  const std::string& storePath() const { return storePath_; }

 private:
  bool reachable() const;
  void connect();
  void report(const std::string& what);

  std::string storePath_;
  std::string journalPath_;
  std::string storePassword_;
  platform::FileSystem& files_;
  const platform::Calendar& calendar_;
  std::ostream& log_;
  db::Encryption encryption_;
  db::Connection connection_;
  std::string lastReport_;
};

}  // namespace guard
}  // namespace kelvara
