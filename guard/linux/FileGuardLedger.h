#pragma once

#include "guard/ConditionReport.h"
#include "guard/GuardLedger.h"

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>

namespace kelvara::guard {

// The ledger as a file of name=value lines in a folder only root may enter.
class FileGuardLedger : public GuardLedger {
 public:
  FileGuardLedger(std::string folder, std::ostream& log);

  // Makes the folder root's alone; false (said on log) when it cannot be used.
  bool prepare();
  std::optional<LedgerRow> load() override;
  // A new budget, password or day is written and synced to disk at once; the count alone is
  // written every few seconds and not synced, to spare the disk (after a crash it may be a few
  // seconds old, and the store's own count, when lower, goes on).
  void keep(const LedgerRow& row) override;
  // One line a day in a file of its own beside the ledger: "yyyy-mm-dd budget used restorations",
  // in seconds.
  std::vector<DayRecord> loadHistory() override;
  void keepHistory(const std::vector<DayRecord>& days) override;

  const std::string& path() const { return path_; }
  const std::string& historyPath() const { return historyPath_; }

 private:
  bool replaceFile(const std::string& path, const std::string& text, bool sync);

  std::string folder_;
  std::string path_;
  std::string historyPath_;
  std::ostream& log_;
  bool usable_ = false;
  ConditionReport writing_;
  std::optional<LedgerRow> kept_;
  std::chrono::steady_clock::time_point writtenAt_{};
};

}  // namespace kelvara::guard
