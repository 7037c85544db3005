#pragma once

#include "db/Connection.h"
#include "db/Encryption.h"
#include "db/Query.h"
#include "guard/ConditionReport.h"
#include "guard/GuardStore.h"
#include "guard/store/StoreNames.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace kelvara {
namespace platform {
class Crypto;
class FileSystem;
}  // namespace platform

namespace guard {

// The program's store as the guard reaches it: the same file, key and row, opened again whenever
// another file stands at its name, so that a file replaced meanwhile is the one read next. What the guard
// writes stays writable by every user, as the program's own store is. The folder is every user's: whatever
// stands at the store's names that is not a regular file is taken away, never followed (names).
class SqlCipherGuardStore : public GuardStore {
 public:
  SqlCipherGuardStore(const std::string& dataFolder, const std::string& storePassword,
                      const platform::Crypto& crypto, platform::FileSystem& files, StoreNames& names,
                      std::ostream& log);

  StoreReading read() override;
  bool writeRemaining(const std::string& remaining) override;
  bool putBack(const LoadedSettings& row) override;
  bool replace(const LoadedSettings& row) override;

  const std::string& storePath() const { return storePath_; }

 private:
  // What the store and its journal look like from outside: a write by anyone changes the change
  // time, which no user can set back where names trusts it.
  struct Stamp {
    bool operator==(const Stamp&) const = default;
    long long store[4] = {};    // inode, size, change time (s, ns)
    long long journal[4] = {};  // the same; all zero when there is none
    bool settled = false;       // both changed more than a second before the stamp
  };
  Stamp stamp() const;

  // Why the file is too large to be the program's, or nothing.
  std::string tooLarge(const Stamp& stamp) const;
  void clearTheNames();
  void reach(const Stamp& stamp);
  void connect(const std::string& path);
  bool write(const std::function<void()>& steps);

  std::string storePath_;
  std::string journalPath_;
  std::string storePassword_;
  const platform::Crypto& crypto_;
  platform::FileSystem& files_;
  StoreNames& names_;
  db::Encryption encryption_;
  db::Connection connection_;
  db::Query query_;
  // Reading and writing fail apart: a read that works must not end the report of a write that does not.
  ConditionReport reading_;
  ConditionReport writing_;
  ConditionReport clearing_;
  // The last reading and the stamp taken before it: the same stamp, settled, is the same row.
  std::optional<StoreReading> lastReading_;
  Stamp lastStamp_;
  long long connectedInode_ = 0;
};

}  // namespace guard
}  // namespace kelvara
