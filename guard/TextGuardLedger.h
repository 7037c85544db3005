#pragma once

#include "guard/GuardLedger.h"

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>

namespace kelvara::guard {

// The ledger as two text files (LedgerText) in a folder only the guard's system account may
// enter; each system gives the file calls. A new budget, password, day or count of wrong passwords
// is written and synced to disk at once; the count alone is written every few seconds and not synced, to
// spare the disk (after a crash it may be a few seconds old, and the store's own count, when lower, goes on).
class TextGuardLedger : public GuardLedger {
 public:
  TextGuardLedger(std::string path, std::string historyPath, std::ostream& log);

  std::optional<LedgerRow> load() override;
  void keep(const LedgerRow& row) override;
  std::vector<DayRecord> loadHistory() override;
  void keepHistory(const std::vector<DayRecord>& days) override;

  const std::string& path() const { return path_; }
  const std::string& historyPath() const { return historyPath_; }

 protected:
  // Nothing when there is no such file, or it cannot be read.
  virtual std::optional<std::string> readFile(const std::string& path) = 0;
  // Through a new file that takes the old one's name: a crash leaves the one or the other, whole.
  virtual bool replaceFile(const std::string& path, const std::string& text, bool sync) = 0;

  // Until the folder is known to be the guard's alone, nothing is read or written.
  bool usable_ = false;
  std::ostream& log_;

 private:
  std::string path_;
  std::string historyPath_;
  std::optional<LedgerRow> kept_;
  std::chrono::steady_clock::time_point writtenAt_{};
};

}  // namespace kelvara::guard
