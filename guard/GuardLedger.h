#pragma once

#include "budget/LoadedSettings.h"
#include "guard/GuardHistory.h"
#include "guard/GuessBackoff.h"
#include "guard/PairedPhones.h"
#include "guard/WeekPlan.h"

#include <cstdint>
#include <map>

#include <optional>
#include <string>
#include <vector>

namespace kelvara::guard {

struct LedgerRow {
  LoadedSettings row;    // what the store must hold; its Code is the guard's token
  std::string verifier;  // the parent password's hash, which no user can read
  WeekPlan plan;
  std::map<std::uint32_t, std::string> exempt;  // the accounts never counted, by uid, with their names
  std::vector<Pairing> pairings;
  // When the day ends (seconds since 1970 UTC), taken in the time zone of the day's start; 0 for a
  // ledger from before, whose day ends with its date in the zone of the guard's start.
  std::int64_t dayEndsUtc = 0;
  // The wrong passwords and tokens in a row on each count: a restart does not clear a wait. None
  // in a ledger from before.
  std::vector<GuessBackoff::Count> guesses{};
  // The time zone the days are taken in, by the system's name for it: the one in force at the
  // guard's first start. Empty where the system names none (Linux), and in a ledger from before.
  std::string zone{};
};

// Root's own record of the day, kept where no user can reach it: what a child does to the
// shared store can always be undone from it, also after a restart.
class GuardLedger {
 public:
  virtual ~GuardLedger() = default;
  // Nothing when there is no ledger yet, or it does not read as one.
  virtual std::optional<LedgerRow> load() = 0;
  virtual void keep(const LedgerRow& row) = 0;
  // The days before today, and today's so far.
  virtual std::vector<DayRecord> loadHistory() = 0;
  virtual void keepHistory(const std::vector<DayRecord>& days) = 0;
};

}  // namespace kelvara::guard
