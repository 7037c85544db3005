#include "budget/SettingsStore.h"

#include "budget/DateText.h"
#include "budget/RemainingTimeText.h"
#include "lock/PasswordHash.h"
#include "platform/Calendar.h"
#include "platform/FileSystem.h"
#include "platform/KnownFolders.h"
#include "ui/TextControl.h"

namespace kelvara {

namespace {

constexpr const char* kFullBudget = "120:00";

}  // namespace

SettingsStore::SettingsStore(const platform::KnownFolders& folders, platform::FileSystem& files,
                             const platform::Calendar& calendar, const platform::Crypto& crypto,
                             const PasswordHash& passwordHash, StoreSettings settings,
                             ui::TextControl& display, ui::TextControl& budgetField)
    : folders_(folders),
      files_(files),
      calendar_(calendar),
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
  if (!files_.exists(storePath_)) Act_createdb();
  // Whoever logs on next must be able to write the count. On every start, in case the first one
  // ended between creating the file and sharing it.
  files_.shareWithAllUsers(storePath_);
  // The journal stays between writes (fewer syncs), so the next user must be able to write it too.
  files_.shareWithAllUsers(storePath_ + "-journal");
  files_.setHidden(dataFolder_);
}

void SettingsStore::Act_dbconnect() {
  FDConnection1.setParams(
      {"DriverID=SQLite", "Database=" + storePath_, "Password=" + settings_.storePassword});
  FDConnection1.open();
}

void SettingsStore::Act_createdb() {
  Act_dbconnect();
  // One transaction: a start killed half-way leaves no table without its row.
  FDConnection1.execSQL("begin");
  FDConnection1.execSQL(
      "create table SetTable(ID integer PRIMARY KEY, Today string(10), Code text, "
      "Settime string(6), Resttime string(6))");
  FDConnection1.execSQL(
      "insert into SetTable(Today, Code, Settime, Resttime) values(:today, :code, :settime, :resttime)",
      {{"today", today()},
       {"code", passwordHash_.hash(settings_.initialPassword)},
       {"settime", kFullBudget},
       {"resttime", kFullBudget}});
  FDConnection1.execSQL("commit");
}

void SettingsStore::Act_getdata() {
  Act_dbconnect();
  FDQuery1.close();
  FDQuery1.clearSql();
  FDQuery1.setSql("select * from SetTable");
  FDQuery1.open();
  loaded_.Today = FDQuery1.fieldAsText("Today");
  loaded_.Code = FDQuery1.fieldAsText("Code");
  loaded_.Settime = FDQuery1.fieldAsText("Settime");
  loaded_.Resttime = FDQuery1.fieldAsText("Resttime");
  FDQuery1.close();
  display_.setText(loaded_.Settime);
  budgetField_.setText(std::to_string(remaining_time::minutesOf(loaded_.Settime)));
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
  Act_getdata();
  showRemainingTime();
}

void SettingsStore::updateRemaining(const std::string& remaining) {
  Act_dbconnect();
  FDConnection1.execSQL("update SetTable set Resttime=:resttime where ID=1", {{"resttime", remaining}});
}

void SettingsStore::saveSettings(const std::string& budget, const std::optional<std::string>& newPassword) {
  if (newPassword) {
    FDConnection1.execSQL(
        "update SetTable set Settime=:settime, Resttime=:resttime, Code=:code where ID=1",
        {{"settime", budget}, {"resttime", budget}, {"code", passwordHash_.hash(*newPassword)}});
  } else {
    FDConnection1.execSQL("update SetTable set Settime=:settime, Resttime=:resttime where ID=1",
                          {{"settime", budget}, {"resttime", budget}});
  }
}

void SettingsStore::close() {
  FDConnection1.close();
}

}  // namespace kelvara
