#include "guard/linux/SqlCipherGuardStore.h"

#include "budget/StoreRow.h"
#include "db/DbError.h"
#include "platform/Crypto.h"
#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <stdexcept>

namespace kelvara::guard {

namespace {

using platform::FileKind;

// The program waits this long on a tick; the guard must not hold it up longer.
constexpr int kBusyWaitMs = 250;
// A tree planted at a store's name is taken away this much at a time: a huge one must not hold
// up the second.
constexpr int kMostRemovedAtOnce = 4096;
constexpr int kDeepest = 16;

// Takes away the folder `name` in `parent` and all it holds, following no link; false when some
// of it is left for the next time.
bool removeTree(int parent, const char* name, int depth, int& budget) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return ::unlinkat(parent, name, 0) == 0;
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    ::close(fd);
    return false;
  }
  bool whole = true;
  while (const dirent* entry = ::readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (--budget < 0) {
      whole = false;
      break;
    }
    struct stat file {};
    if (::fstatat(fd, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(file.st_mode)) {
      whole = depth < kDeepest && removeTree(fd, entry->d_name, depth + 1, budget) && whole;
    } else if (::unlinkat(fd, entry->d_name, 0) != 0) {
      whole = false;
    }
  }
  ::closedir(folder);
  return whole && ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

// Anything but a regular file at the name goes; a regular file that another user made becomes
// root's (still writable by all), since the system lets root create no file of a user's in a
// sticky folder, and SQLite opens its journal that way. True when a regular file or nothing stands
// there now.
bool clearName(const std::string& path) {
  struct stat file {};
  if (::lstat(path.c_str(), &file) != 0) return errno == ENOENT;
  if (S_ISREG(file.st_mode)) {
    if (file.st_uid == ::geteuid()) return true;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat opened {};
    const bool owned = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                       ::fchown(fd, ::geteuid(), ::getegid()) == 0 && ::fchmod(fd, 0666) == 0;
    ::close(fd);
    return owned;
  }
  if (!S_ISDIR(file.st_mode)) return ::unlink(path.c_str()) == 0;
  int budget = kMostRemovedAtOnce;
  return removeTree(AT_FDCWD, path.c_str(), 0, budget);
}

}  // namespace

SqlCipherGuardStore::SqlCipherGuardStore(const std::string& dataFolder, const std::string& storePassword,
                                         const platform::Crypto& crypto, platform::FileSystem& files,
                                         std::ostream& log)
    : storePath_(dataFolder + "/set.sdb"),
      journalPath_(storePath_ + "-journal"),
      storePassword_(storePassword),
      crypto_(crypto),
      files_(files),
      encryption_(crypto),
      connection_(encryption_),
      query_(connection_),
      reading_(log),
      writing_(log),
      names_(log) {}

void SqlCipherGuardStore::connect(const std::string& path) {
  connection_.setParams({"DriverID=SQLite", "Database=" + path, "Password=" + storePassword_});
  connection_.setBusyTimeout(kBusyWaitMs);
  connection_.open();
}

SqlCipherGuardStore::Stamp SqlCipherGuardStore::stamp() const {
  Stamp result;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  result.settled = true;
  const auto take = [&](const std::string& path, long long(&into)[4]) {
    struct stat file {};
    if (::lstat(path.c_str(), &file) != 0) return;
    into[0] = static_cast<long long>(file.st_ino);
    into[1] = static_cast<long long>(file.st_size);
    into[2] = static_cast<long long>(file.st_ctim.tv_sec);
    into[3] = static_cast<long long>(file.st_ctim.tv_nsec);
    // A change time within the clock's last tick may yet be shared by a later change.
    if (now.tv_sec - file.st_ctim.tv_sec < 2) result.settled = false;
    // Only a regular file (or none) is a stamp worth keeping.
    if (!S_ISREG(file.st_mode)) result.settled = false;
  };
  take(storePath_, result.store);
  take(journalPath_, result.journal);
  return result;
}

void SqlCipherGuardStore::clearTheNames() {
  const bool journal = clearName(journalPath_);
  const bool store = clearName(storePath_);
  if (journal && store) {
    names_.clear();
  } else {
    names_.set("cannot clear what stands at " + (journal ? storePath_ : journalPath_) + ": " +
               std::strerror(errno));
  }
}

// Once a second, while nobody writes, the store need not be opened to be read again.
StoreReading SqlCipherGuardStore::read() {
  const Stamp before = stamp();
  if (lastReading_ && before.settled && before == lastStamp_) return *lastReading_;
  lastReading_.reset();
  clearTheNames();
  StoreReading reading;
  if (files_.kindOf(journalPath_) == FileKind::Other) {
    reading.state = StoreReading::State::Busy;
    reading.problem = journalPath_ + " is not a regular file";
    reading_.set(reading.problem);
    return reading;
  }
  switch (files_.kindOf(storePath_)) {
    case FileKind::Missing:
      reading.problem = storePath_ + " is missing";
      break;
    case FileKind::Empty:
      reading.problem = storePath_ + " is empty";
      break;
    case FileKind::Other:
      reading.problem = storePath_ + " is not a regular file";
      break;
    case FileKind::Regular:
      try {
        reach(before);
        // The row with ID 1, and whether any other stands beside it, in one statement.
        query_.close();
        query_.setSql(
            "select Today, Code, Settime, Resttime, (select count(*) from SetTable where ID<>1) as others "
            "from SetTable where ID=1");
        query_.open();
        reading.row = {query_.fieldAsText("Today"), query_.fieldAsText("Code"), query_.fieldAsText("Settime"),
                       query_.fieldAsText("Resttime")};
        reading.otherRows = !query_.fieldAsText("others").empty() && query_.fieldAsText("others") != "0";
        query_.close();
        reading.state = StoreReading::State::Row;
      } catch (const db::DbError& error) {
        reading.state = error.busy() ? StoreReading::State::Busy : StoreReading::State::Unreadable;
        reading.problem = storePath_ + ": " + error.what();
      } catch (const std::exception& error) {
        reading.problem = storePath_ + ": " + error.what();
      }
      query_.close();
      if (reading.state != StoreReading::State::Row) connection_.close();
      break;
  }
  reading_.set(reading.problem);
  if (reading.state == StoreReading::State::Row) {
    lastReading_ = reading;
    lastStamp_ = before;
  }
  return reading;
}

// The file the connection has open, while it is still the one at the store's name: opening the
// store anew each second would cost the guard most of its second's work while the program counts.
void SqlCipherGuardStore::reach(const Stamp& stamp) {
  if (connection_.connected() && stamp.store[0] == connectedInode_ && stamp.store[1] > 0) return;
  connection_.close();
  connect(storePath_);
  connectedInode_ = stamp.store[0];
}

bool SqlCipherGuardStore::write(const std::function<void()>& steps) {
  lastReading_.reset();
  if (files_.kindOf(storePath_) != FileKind::Regular) return false;
  bool written = false;
  try {
    reach(stamp());
    steps();
    written = true;
    writing_.clear();
  } catch (const std::exception& error) {
    writing_.set(storePath_ + ": " + error.what());
    connection_.close();
  }
  // A journal that the write created belongs to root; the program writes it as the user.
  files_.shareWithAllUsers(journalPath_);
  return written;
}

bool SqlCipherGuardStore::writeRemaining(const std::string& remaining) {
  return write([&] {
    connection_.execSQL("update SetTable set Resttime=:resttime where ID=1", {{"resttime", remaining}});
    if (connection_.changes() != 1) throw db::DbError("SetTable has no row with ID 1: nothing was saved");
  });
}

bool SqlCipherGuardStore::putBack(const LoadedSettings& row) {
  return write([&] { store_row::replace(connection_, row); });
}

// Made whole under a name of its own, then renamed over the store's name: a link or a file of a
// child's standing there is replaced, never followed. A journal left beside it would be played
// into the new store at its first open, so it goes first.
bool SqlCipherGuardStore::replace(const LoadedSettings& row) {
  lastReading_.reset();
  connection_.close();
  const std::string path = storePath_ + "-guard-" + platform::hexText(crypto_.randomBytes(8));
  try {
    connect(path);
    store_row::createIfEmpty(connection_, row);
  } catch (const std::exception& error) {
    connection_.close();
    files_.removeFile(path);
    files_.removeFile(path + "-journal");
    writing_.set(storePath_ + ": cannot make a new store: " + error.what());
    return false;
  }
  connection_.close();
  files_.removeFile(path + "-journal");
  files_.shareWithAllUsers(path);
  clearName(journalPath_);
  files_.removeFile(journalPath_);
  if (::rename(path.c_str(), storePath_.c_str()) != 0) {
    writing_.set(storePath_ + ": cannot put a new store in place: " + std::strerror(errno));
    files_.removeFile(path);
    return false;
  }
  writing_.clear();
  return true;
}

}  // namespace kelvara::guard
