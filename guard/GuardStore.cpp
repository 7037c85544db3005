#include "guard/GuardStore.h"

#include "budget/DateText.h"
#include "budget/RemainingTimeText.h"
#include "db/DbError.h"
#include "db/Query.h"
#include "platform/Calendar.h"
#include "platform/FileSystem.h"

#include <ostream>
#include <stdexcept>

namespace kelvara::guard {

namespace {

// The program waits this long on a tick; the guard must not hold it up longer.
constexpr int kBusyWaitMs = 250;

}  // namespace

GuardStore::GuardStore(const std::string& dataFolder, const std::string& storePassword,
                       const platform::Crypto& crypto, platform::FileSystem& files,
                       const platform::Calendar& calendar, std::ostream& log)
    : storePath_(dataFolder + "/set.sdb"),
      journalPath_(storePath_ + "-journal"),
      storePassword_(storePassword),
      files_(files),
      calendar_(calendar),
      log_(log),
      encryption_(crypto),
      connection_(encryption_) {}

// Users may plant anything in the shared folder: only a regular file is opened, never a link.
bool GuardStore::reachable() const {
  return files_.kindOf(storePath_) == platform::FileKind::Regular &&
         files_.kindOf(journalPath_) != platform::FileKind::Other;
}

void GuardStore::connect() {
  connection_.setParams({"DriverID=SQLite", "Database=" + storePath_, "Password=" + storePassword_});
  connection_.setBusyTimeout(kBusyWaitMs);
  connection_.open();
}

// Said once until it changes: the journal is not the place for a line a second.
void GuardStore::report(const std::string& what) {
  if (what == lastReport_) return;
  lastReport_ = what;
  if (!what.empty()) log_ << "kelvara-guard: " << what << std::endl;
}

std::optional<std::string> GuardStore::readRemaining() {
  if (!reachable()) {
    report(storePath_ + " is not a store that can be read");
    return std::nullopt;
  }
  try {
    connect();
    db::Query query(connection_);
    query.setSql("select Resttime from SetTable where ID=1");
    query.open();
    const std::string remaining = query.fieldAsText("Resttime");
    query.close();
    connection_.close();
    if (!remaining_time::isValid(remaining)) {
      report(storePath_ + " holds no remaining time that can be read");
      return std::nullopt;
    }
    report("");
    return remaining;
  } catch (const std::exception& error) {
    connection_.close();
    report(storePath_ + ": " + error.what());
    return std::nullopt;
  }
}

void GuardStore::writeRemaining(const std::string& remaining) {
  if (!reachable()) return;
  try {
    connect();
    connection_.execSQL("update SetTable set Resttime=:resttime where ID=1", {{"resttime", remaining}});
    if (connection_.changes() != 1) throw db::DbError("SetTable has no row with ID 1: nothing was saved");
    connection_.close();
  } catch (const std::exception& error) {
    connection_.close();
    report(storePath_ + ": " + error.what());
  }
  // A journal that the write created belongs to root; the program writes it as the user.
  files_.shareWithAllUsers(journalPath_);
}

void GuardStore::rollDayOver() {
  if (!reachable()) return;
  const std::string today = dateText(calendar_.today());
  try {
    connect();
    connection_.execSQL("update SetTable set Today=:today, Resttime=Settime where ID=1 and Today<>:today",
                        {{"today", today}});
    if (connection_.changes() == 1) log_ << "kelvara-guard: a new day: the full budget again" << std::endl;
    connection_.close();
  } catch (const std::exception& error) {
    connection_.close();
    report(storePath_ + ": " + error.what());
  }
  files_.shareWithAllUsers(journalPath_);
}

}  // namespace kelvara::guard
