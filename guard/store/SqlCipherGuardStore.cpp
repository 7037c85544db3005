#include "guard/store/SqlCipherGuardStore.h"

#include "budget/StoreRow.h"
#include "db/DbError.h"
#include "guard/store/StoreSchema.h"
#include "platform/Crypto.h"
#include "platform/FileSystem.h"

#include <ostream>
#include <stdexcept>

namespace kelvara::guard {

namespace {

using platform::FileKind;

// The store is every user's: each read or write of the guard's is bounded in work and in its wait
// for another's lock, so that the loop turns on whatever the file holds. The program's own store
// is a few pages, its statements a few hundred steps.
db::WorkLimits storeLimits() {
  db::WorkLimits limits;
  limits.workMs = 100;
  // The program's write holds the lock for a moment; a lock held longer is tried again next second.
  limits.lockWaitMs = 100;
  limits.thousandSteps = 200;
  limits.mostPages = 256;
  return limits;
}

// Far more than the program's store ever holds (a few kilobytes), far less than would take the
// guard's second to read.
constexpr long long kLargestStore = 256 * 1024;

// What the guard finds beside or in place of the program's table: the store is made anew.
struct Damaged : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Thrown when the file is not the program's, so that nothing else runs on it.
void checkSchema(db::Connection& connection) {
  if (const std::string problem = StoreSchema::problemOf(connection); !problem.empty())
    throw Damaged(problem);
}

}  // namespace

SqlCipherGuardStore::SqlCipherGuardStore(const std::string& dataFolder, const std::string& storePassword,
                                         const platform::Crypto& crypto, platform::FileSystem& files,
                                         StoreNames& names, std::ostream& log)
    : storePath_(dataFolder + "/set.sdb"),
      journalPath_(storePath_ + "-journal"),
      storePassword_(storePassword),
      crypto_(crypto),
      files_(files),
      names_(names),
      encryption_(crypto),
      connection_(encryption_),
      query_(connection_),
      reading_(log),
      writing_(log),
      clearing_(log) {}

void SqlCipherGuardStore::connect(const std::string& path) {
  connection_.setParams({"DriverID=SQLite", "Database=" + path, "Password=" + storePassword_});
  connection_.setWorkLimits(storeLimits());
  connection_.open();
}

SqlCipherGuardStore::Stamp SqlCipherGuardStore::stamp() const {
  Stamp result;
  const std::int64_t now = names_.nowSeconds();
  result.settled = names_.changeTimesTrusted();
  const auto take = [&](const std::string& path, long long(&into)[4]) {
    const auto look = names_.look(path);
    if (!look) return;
    into[0] = look->id;
    into[1] = look->size;
    into[2] = look->changedSeconds;
    into[3] = look->changedNanoseconds;
    // A change time within the clock's last tick may yet be shared by a later change.
    if (now - look->changedSeconds < 2) result.settled = false;
    // Only a regular file (or none) is a stamp worth keeping.
    if (!look->regular) result.settled = false;
  };
  take(storePath_, result.store);
  take(journalPath_, result.journal);
  return result;
}

void SqlCipherGuardStore::clearTheNames() {
  const bool journal = names_.clear(journalPath_);
  const bool store = names_.clear(storePath_);
  if (journal && store) {
    clearing_.clear();
  } else {
    clearing_.set("cannot clear what stands at " + (journal ? storePath_ : journalPath_) + ": " +
                  names_.lastError());
  }
}

// Once a second, while nobody writes, the store need not be opened to be read again.
StoreReading SqlCipherGuardStore::read() {
  const Stamp before = stamp();
  if (lastReading_ && before.settled && before == lastStamp_) return *lastReading_;
  lastReading_.reset();
  clearTheNames();
  names_.provide(journalPath_);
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
      if (const std::string large = tooLarge(before); !large.empty()) {
        reading.problem = large;
        break;
      }
      try {
        reach(before);
        connection_.beginWork();
        // One read transaction: the schema looked at is the one the row is read through.
        connection_.execSQL("begin");
        checkSchema(connection_);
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
        connection_.execSQL("commit");
        reading.state = StoreReading::State::Row;
      } catch (const Damaged& damaged) {
        reading.problem = storePath_ + " is damaged: " + damaged.what();
      } catch (const db::DbError& error) {
        if (connection_.overran()) {
          reading.problem = storePath_ + " is damaged: its statements run past their bounds";
        } else {
          reading.state = error.busy() ? StoreReading::State::Busy : StoreReading::State::Unreadable;
          reading.problem = storePath_ + ": " + error.what();
        }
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

std::string SqlCipherGuardStore::tooLarge(const Stamp& stamp) const {
  if (stamp.store[1] > kLargestStore)
    return storePath_ + " is damaged: larger than any store the program makes";
  if (stamp.journal[1] > kLargestStore)
    return journalPath_ + " is damaged: larger than any journal the program leaves";
  return {};
}

// Within one write transaction, after the schema is looked at: what a child added to the file
// never runs inside the guard's write. A damaged store is not written; the next read finds it so.
bool SqlCipherGuardStore::write(const std::function<void()>& steps) {
  lastReading_.reset();
  if (files_.kindOf(storePath_) != FileKind::Regular) return false;
  const Stamp now = stamp();
  if (const std::string large = tooLarge(now); !large.empty()) {
    writing_.set(large);
    return false;
  }
  bool written = false;
  try {
    reach(now);
    connection_.beginWork();
    connection_.execSQL("begin immediate");
    checkSchema(connection_);
    steps();
    connection_.execSQL("commit");
    written = true;
    writing_.clear();
  } catch (const std::exception& error) {
    writing_.set(storePath_ + ": " +
                 (connection_.overran() ? "its statements run past their bounds" : error.what()));
    // Closing rolls back what the transaction began.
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
  return write([&] { store_row::replaceWithin(connection_, row); });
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
  names_.clear(journalPath_);
  files_.removeFile(journalPath_);
  if (!names_.renameOver(path, storePath_)) {
    writing_.set(storePath_ + ": cannot put a new store in place: " + names_.lastError());
    files_.removeFile(path);
    return false;
  }
  names_.provide(journalPath_);
  writing_.clear();
  return true;
}

}  // namespace kelvara::guard
