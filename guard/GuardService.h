#pragma once

#include "guard/ConditionReport.h"
#include "guard/CountedSession.h"
#include "guard/GuardCount.h"
#include "guard/GuardHistory.h"
#include "guard/GuardLedger.h"
#include "guard/GuardStore.h"
#include "guard/GuessBackoff.h"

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
class Crypto;
}  // namespace platform

namespace guard {

// The guard's day: its own count, the ledger that keeps the store honest, and what is asked of it
// over the bus. It trusts only the system's word (the sessions, its clock) and root's ledger:
// anyone may take time away; only the parent's verified password gives time.
class GuardService {
 public:
  enum class Answer { Accepted, WrongPassword, TooSoon, Invalid };

  GuardService(GuardStore& store, GuardLedger& ledger, const PasswordHash& passwordHash,
               const platform::Crypto& crypto, const platform::Calendar& calendar, GuardTimings timings,
               std::function<std::int64_t()> nowMs, std::function<std::string()> timeOfDay,
               std::ostream& log);

  void start();
  // One second; true when the machine is to be powered off now.
  bool tick(std::int64_t nowMs, const std::vector<CountedSession>& sessions);

  // uid: the caller's account, as the bus vouches for it.
  Answer check(std::uint32_t uid, const std::string& password);
  Answer pause(std::uint32_t uid, const std::string& password);
  // Anyone may resume; why goes to the log.
  void resume(const std::string& why);
  // The window's save: settime is the budget (MMM:00), newPassword empty when unchanged.
  Answer saved(std::uint32_t uid, const std::string& password, const std::string& settime,
               const std::string& newPassword);
  // A new parent password, with the one it replaces; the day goes on as it is.
  Answer password(std::uint32_t uid, const std::string& current, const std::string& newPassword);
  std::string status() const;
  // The latest days first.
  std::vector<DayRecord> history(std::size_t days) const { return history_.latest(days); }
  // Before the guard ends: what it holds goes to the ledger now.
  void stop();

  bool paused() const { return paused_; }

 private:
  struct Change {
    std::string kind;  // what changed, the same each time it changes again
    std::string detail;
  };
  bool know(const StoreReading& reading);
  std::vector<Change> examine(const StoreReading& reading, std::int64_t nowMs, std::optional<int>& stored);
  void rollDay();
  void putBackAfterGrace(const std::string& kind, const std::string& what, std::int64_t nowMs);
  bool writeWholeRow();
  LoadedSettings ledgerRow() const;
  void keepLedger();
  void restored(const std::string& kind, const std::string& detail);
  void afterTheSecond(std::int64_t nowMs, const GuardCount::Step& step);

  GuardStore& store_;
  GuardLedger& ledger_;
  const PasswordHash& passwordHash_;
  const platform::Crypto& crypto_;
  const platform::Calendar& calendar_;
  GuardTimings timings_;
  std::function<std::int64_t()> nowMs_;
  std::function<std::string()> timeOfDay_;
  std::ostream& log_;
  ConditionReport clockReport_;
  GuardCount count_;
  GuessBackoff backoff_;
  GuardHistory history_;
  std::int64_t historyKeptAtMs_ = 0;
  std::optional<LedgerRow> good_;  // the day as the guard keeps it; its Resttime follows the count
  // The store as the guard last knew it, by its own write or by a change that needs nobody's word:
  // what differs from it and gives time is a hand at the store, a lock held by a reader is not.
  std::optional<LoadedSettings> expected_;
  std::optional<std::int64_t> changedSinceMs_;
  // The guard's own change of the whole row (a new day, a save, a token) is still to be written.
  bool wholeRowPending_ = false;
  std::optional<std::int64_t> othersCountedAtMs_;
  bool skipNextRead_ = false;
  bool paused_ = false;
  std::vector<CountedSession> sessions_;
  struct Restoration {
    std::string kind;
    std::string line;
    int times = 1;
    std::int64_t lastMs = 0;
  };
  std::deque<Restoration> restorations_;
};

}  // namespace guard
}  // namespace kelvara
