#include "budget/SettingsStore.h"

#include "budget/DateText.h"
#include "budget/GuardCode.h"
#include "budget/PasswordHash.h"
#include "budget/RemainingTimeText.h"
#include "budget/StoreError.h"
#include "budget/StoreRow.h"
#include "db/DbError.h"
#include "platform/Calendar.h"
#include "platform/FileSystem.h"
#include "platform/KnownFolders.h"
#include "ui/controls/TextControl.h"

namespace kelvara {

namespace {

// Another user's copy or the sqlcipher command holds the lock for moments. A tick waits briefly:
// a lock held on purpose must not slow the count down.
constexpr int kWait = 2000;
constexpr int kTickWait = 250;

using platform::FileKind;

// A budget or remaining time that no tick can read would stop the count for good.
void requireReadableTimes(const LoadedSettings& row) {
  remaining_time::parse(row.Settime);
  remaining_time::parse(row.Resttime);
}

}  // namespace

SettingsStore::SettingsStore(const platform::KnownFolders& folders, platform::FileSystem& files,
                             const platform::Calendar& calendar, const platform::Crypto& crypto,
                             const PasswordHash& passwordHash, StoreSettings settings,
                             ui::TextControl& display, ui::TextControl& budgetField)
    : folders_(folders),
      files_(files),
      calendar_(calendar),
      crypto_(crypto),
      passwordHash_(passwordHash),
      settings_(std::move(settings)),
      display_(display),
      budgetField_(budgetField),
      encryption_(crypto),
      FDConnection1(encryption_),
      FDQuery1(FDConnection1) {}

std::string SettingsStore::today() const {
  return dateText(calendar_.today());
}

void SettingsStore::prepare() {
  dataFolder_ = folders_.commonAppData() + "/Quillmar/";
  if (!files_.exists(dataFolder_)) files_.createDirectories(dataFolder_);
  storePath_ = dataFolder_ + "set.sdb";
  journalPath_ = storePath_ + "-journal";
  // Any user may write the shared folder: whatever stands at these names is never followed.
  if (files_.kindOf(journalPath_) == FileKind::Other)
    throw StoreError(journalPath_ + " is not a regular file");
  switch (files_.kindOf(storePath_)) {
    case FileKind::Other:
      throw StoreError(storePath_ + " is not a regular file");
    case FileKind::Missing:
    case FileKind::Empty:
      Act_createdb();
      break;
    case FileKind::Regular:
      break;
  }
  // Whoever logs on next must be able to write the count. On every start, in case the first one
  // ended between creating the file and sharing it.
  files_.shareWithAllUsers(storePath_);
  // The journal stays between writes (fewer syncs), so the next user must be able to write it too.
  files_.shareWithAllUsers(journalPath_);
  files_.setHidden(dataFolder_);
}

void SettingsStore::connect(const std::string& path, int busyWait) {
  FDConnection1.setParams({"DriverID=SQLite", "Database=" + path, "Password=" + settings_.storePassword});
  FDConnection1.setBusyTimeout(busyWait);
  FDConnection1.open();
}

void SettingsStore::Act_dbconnect() {
  connect(storePath_, kWait);
}

// A new store is made whole under a name of its own and then takes the store's name, so that no
// start cut off half-way leaves a store without its row. An empty file at the store's name (a
// first start cut off before the atomic creation existed, or a file emptied by hand) may belong
// to another user and cannot be replaced: it is filled in place, in one transaction.
void SettingsStore::Act_createdb() {
  if (files_.kindOf(storePath_) == FileKind::Missing) {
    createAtTemporaryName();
    if (files_.kindOf(storePath_) == FileKind::Regular) return;
  }
  Act_dbconnect();
  store_row::createIfEmpty(FDConnection1, newStoreRow());
}

LoadedSettings SettingsStore::newStoreRow() const {
  const std::string full(remaining_time::kFullBudget);
  return {today(), passwordHash_.hash(settings_.initialPassword), full, full};
}

void SettingsStore::createAtTemporaryName() {
  const std::string path = storePath_ + "-new-" + platform::hexText(crypto_.randomBytes(8));
  try {
    connect(path, kWait);
    store_row::createIfEmpty(FDConnection1, newStoreRow());
    FDConnection1.close();
  } catch (...) {
    FDConnection1.close();
    files_.removeFile(path);
    files_.removeFile(path + "-journal");
    throw;
  }
  files_.removeFile(path + "-journal");
  // Another start may have been quicker; its store stands and this one goes.
  if (!files_.moveWithoutReplacing(path, storePath_)) files_.removeFile(path);
}

void SettingsStore::Act_getdata() {
  Act_dbconnect();
  loaded_ = store_row::read(FDQuery1);
  display_.setText(loaded_.Settime);
  budgetField_.setText(std::to_string(remaining_time::minutesOf(loaded_.Settime)));
  requireReadableTimes(loaded_);
}

void SettingsStore::showRemainingTime() {
  display_.setText(loaded_.Resttime);
}

void SettingsStore::Act_newday() {
  const std::string date = today();
  if (date == loaded_.Today) return;
  loaded_.Today = date;
  Act_dbconnect();
  FDConnection1.execSQL("update SetTable set Today=:today, Resttime=:resttime where ID=1",
                        {{"today", date}, {"resttime", loaded_.Settime}});
  requireTheRow();
  Act_getdata();
  showRemainingTime();
}

void SettingsStore::updateRemaining(const std::string& remaining) {
  if (!usable_) {
    tryToReachTheStore(remaining);
    return;
  }
  if (files_.kindOf(storePath_) == FileKind::Empty) {
    restoreEmptiedStore(remaining);
    return;
  }
  connect(storePath_, kTickWait);
  FDConnection1.execSQL("update SetTable set Resttime=:resttime where ID=1", {{"resttime", remaining}});
  requireTheRow();
}

// A write that found no row saved nothing, and must not pass for one that did.
void SettingsStore::requireTheRow() {
  if (FDConnection1.changes() != 1) throw db::DbError("SetTable has no row with ID 1: nothing was saved");
}

// The file was emptied (or deleted, which the next open turns into an empty file) while the
// program runs: the row it holds in memory goes back, with the count as it stands.
void SettingsStore::restoreEmptiedStore(const std::string& remaining) {
  LoadedSettings row = loaded_;
  row.Resttime = remaining;
  Act_dbconnect();
  store_row::createIfEmpty(FDConnection1, row);
  files_.shareWithAllUsers(storePath_);
  files_.shareWithAllUsers(journalPath_);
}

void SettingsStore::countWithoutStore() {
  FDConnection1.close();
  usable_ = false;
  const std::string full(remaining_time::kFullBudget);
  loaded_ = {today(), "", full, full};
  display_.setText(full);
  budgetField_.setText(std::to_string(remaining_time::minutesOf(full)));
}

// While the store could not be used, each second tries to read it again. Once it reads, its day
// rolls over as at a start and the lower of the two counts goes on: a store that was only busy
// keeps its count, and time counted without it is not given back.
void SettingsStore::tryToReachTheStore(const std::string& remaining) {
  if (storePath_.empty() || files_.kindOf(storePath_) != FileKind::Regular ||
      files_.kindOf(journalPath_) == FileKind::Other)
    return;
  LoadedSettings row;
  try {
    connect(storePath_, kTickWait);
    row = store_row::read(FDQuery1);
    requireReadableTimes(row);
  } catch (const std::exception&) {
    FDConnection1.close();
    return;
  }
  const std::string date = today();
  if (row.Today != date) {
    row.Today = date;
    row.Resttime = row.Settime;
  }
  if (remaining_time::totalSeconds(remaining) < remaining_time::totalSeconds(row.Resttime))
    row.Resttime = remaining;
  FDConnection1.execSQL("update SetTable set Today=:today, Resttime=:resttime where ID=1",
                        {{"today", row.Today}, {"resttime", row.Resttime}});
  requireTheRow();
  loaded_ = row;
  usable_ = true;
  budgetField_.setText(std::to_string(remaining_time::minutesOf(row.Settime)));
  display_.setText(row.Resttime);
}

void SettingsStore::saveSettings(const std::string& budget, const std::optional<std::string>& newPassword) {
  // Where the guard keeps the verifier, a hash here is one that any user could guess at offline:
  // the token stays, and the new password goes to the guard alone.
  if (newPassword && !guard_code::isGuardCode(loaded_.Code)) {
    FDConnection1.execSQL(
        "update SetTable set Settime=:settime, Resttime=:resttime, Code=:code where ID=1",
        {{"settime", budget}, {"resttime", budget}, {"code", passwordHash_.hash(*newPassword)}});
  } else {
    FDConnection1.execSQL("update SetTable set Settime=:settime, Resttime=:resttime where ID=1",
                          {{"settime", budget}, {"resttime", budget}});
  }
  requireTheRow();
}

void SettingsStore::close() {
  FDConnection1.close();
}

}  // namespace kelvara
