#pragma once

#include "budget/LoadedSettings.h"
#include "guard/ConditionReport.h"

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>

namespace kelvara::guard {

// The guard's own copy of the store's last good row, in a folder only root may enter: what a
// child does to the shared store can always be undone from it, also after a restart.
class GuardLedger {
 public:
  GuardLedger(std::string folder, std::ostream& log);

  // Makes the folder root's alone; false (said on log) when it cannot be used.
  bool prepare();
  // Nothing when there is no ledger yet, or it does not read as one.
  std::optional<LoadedSettings> load();
  // A new budget, password or day is written and synced to disk at once; the count alone is
  // written every few seconds and not synced, to spare the disk (after a crash it may be a few
  // seconds old).
  void keep(const LoadedSettings& row);

  const std::string& path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
  std::ostream& log_;
  bool usable_ = false;
  ConditionReport writing_;
  std::optional<LoadedSettings> kept_;
  std::chrono::steady_clock::time_point writtenAt_{};
};

}  // namespace kelvara::guard
