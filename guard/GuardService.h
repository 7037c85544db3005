#pragma once

#include "budget/LoadedSettings.h"
#include "guard/GuardCount.h"
#include "guard/LogindSessions.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace kelvara {
class PasswordHash;
namespace platform {
class Calendar;
}

namespace guard {

class GuardLedger;
class GuardStore;

// The guard's day: the count, the ledger that keeps the store honest, and what the parent asks
// of it with the password. One tick a second; the requests come between the ticks.
class GuardService {
 public:
  enum class Answer { Accepted, WrongPassword, TooSoon };

  GuardService(GuardStore& store, GuardLedger& ledger, const PasswordHash& passwordHash,
               const platform::Calendar& calendar, GuardTimings timings, std::function<std::int64_t()> nowMs,
               std::function<std::string()> timeOfDay, std::ostream& log);

  // The ledger against the store, and the day rolled over as at the program's start.
  void start();
  // True when the machine is to be powered off now.
  bool tick(std::int64_t nowMs, const std::vector<CountedSession>& sessions);

  Answer pause(const std::string& password);
  // Anyone may resume; why goes to the log.
  void resume(const std::string& why);
  Answer saved(const std::string& password);
  std::string status() const;

  bool paused() const { return paused_; }

 private:
  Answer check(const std::string& password);
  void adopt(const LoadedSettings& row);
  bool explainedNewDay(const LoadedSettings& row) const;
  void putBack(const std::string& what, std::int64_t nowMs);
  void restored(const std::string& what);
  LoadedSettings ledgerRow() const;

  GuardStore& store_;
  GuardLedger& ledger_;
  const PasswordHash& passwordHash_;
  const platform::Calendar& calendar_;
  GuardTimings timings_;
  std::function<std::int64_t()> nowMs_;
  std::function<std::string()> timeOfDay_;
  std::ostream& log_;
  GuardCount count_;
  std::optional<LoadedSettings> good_;  // the last good row; its Resttime follows the count
  bool paused_ = false;
  std::int64_t pausedAtMs_ = 0;
  bool saveAccepted_ = false;
  std::int64_t saveAcceptedUntilMs_ = 0;
  std::optional<std::int64_t> changedSinceMs_;
  int wrongPasswords_ = 0;
  std::int64_t refusedUntilMs_ = 0;
  std::vector<CountedSession> sessions_;
  std::deque<std::string> restorations_;
};

}  // namespace guard
}  // namespace kelvara
