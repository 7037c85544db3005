#pragma once

#include "budget/LoadedSettings.h"
#include "budget/RemainingTimeStore.h"
#include "db/Connection.h"
#include "db/Encryption.h"
#include "db/Query.h"

#include <optional>
#include <string>

namespace kelvara {

class PasswordHash;
namespace platform {
class Calendar;
class FileSystem;
class KnownFolders;
}  // namespace platform
namespace ui {
class TextControl;
}

struct StoreSettings {
  std::string storePassword;
  std::string initialPassword;
};

// The single-row table that keeps the password, the budget and what is left of today.
class SettingsStore : public RemainingTimeStore {
 public:
  SettingsStore(const platform::KnownFolders& folders, platform::FileSystem& files,
                const platform::Calendar& calendar, const platform::Crypto& crypto,
                const PasswordHash& passwordHash, StoreSettings settings, ui::TextControl& display,
                ui::TextControl& budgetField);

  // Once at start-up: data folder, store path, a new store when none exists, folder hidden.
  // Throws StoreError when a link or anything but a regular file stands at the store's names.
  void prepare();
  void Act_dbconnect();
  void Act_createdb();
  // Reads the row into the loaded settings, shows Settime and puts its minutes in the budget field.
  void Act_getdata();
  void showRemainingTime();
  // A start on another day than the stored one gives the full budget again.
  void Act_newday();
  void updateRemaining(const std::string& remaining) override;
  // On the connection the caller opened; a new password is stored as its hash, unless the loaded
  // Code is a guard's token, which stays (the guard takes the password).
  void saveSettings(const std::string& budget, const std::optional<std::string>& newPassword);
  void close();

  // When the store cannot be used at start: today's full budget on the display, counted without
  // the store and with no password that matches. Every later update tries the store again.
  void countWithoutStore();
  bool usable() const { return usable_; }

  const LoadedSettings& loaded() const { return loaded_; }
  const std::string& dataFolder() const { return dataFolder_; }
  const std::string& storePath() const { return storePath_; }
  const std::string& journalPath() const { return journalPath_; }
  const db::Connection& connection() const { return FDConnection1; }

 private:
  std::string today() const;
  void connect(const std::string& path, int busyWait);
  LoadedSettings newStoreRow() const;
  void createAtTemporaryName();
  void requireTheRow();
  void restoreEmptiedStore(const std::string& remaining);
  void tryToReachTheStore(const std::string& remaining);

  const platform::KnownFolders& folders_;
  platform::FileSystem& files_;
  const platform::Calendar& calendar_;
  const platform::Crypto& crypto_;
  const PasswordHash& passwordHash_;
  StoreSettings settings_;
  ui::TextControl& display_;
  ui::TextControl& budgetField_;

  db::Encryption encryption_;
  db::Connection FDConnection1;
  db::Query FDQuery1;
  std::string dataFolder_;
  std::string storePath_;
  std::string journalPath_;
  LoadedSettings loaded_;
  bool usable_ = true;
};

}  // namespace kelvara
