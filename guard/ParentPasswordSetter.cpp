#include "guard/ParentPasswordSetter.h"

#include "budget/DateText.h"
#include "budget/GuardCode.h"
#include "budget/ParentPassword.h"
#include "budget/PasswordHash.h"
#include "budget/RemainingTimeText.h"
#include "guard/GuardLedger.h"
#include "guard/GuardStore.h"
#include "platform/Calendar.h"
#include "platform/Crypto.h"

#include <algorithm>
#include <optional>
#include <ostream>

namespace kelvara::guard {

namespace {

// The store waits a quarter of a second on a lock each time: a program that writes its second
// holds it far shorter.
constexpr int kBusyTries = 20;

bool isDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

ParentPasswordSetter::ParentPasswordSetter(GuardStore& store, GuardLedger& ledger,
                                           const PasswordHash& passwordHash, const platform::Crypto& crypto,
                                           const platform::Calendar& calendar, std::ostream& log)
    : store_(store),
      ledger_(ledger),
      passwordHash_(passwordHash),
      crypto_(crypto),
      calendar_(calendar),
      log_(log) {}

bool ParentPasswordSetter::isBudgetMinutes(const std::string& text) {
  return isDigits(text) && text.size() <= 3 && std::stoi(text) >= 1;
}

ParentPasswordSetter::Outcome ParentPasswordSetter::set(const std::string& password,
                                                        const std::string& budgetMinutes) {
  if (!isParentPassword(password)) return Outcome::InvalidPassword;
  if (!isBudgetMinutes(budgetMinutes)) return Outcome::InvalidBudget;
  const std::string settime = remaining_time::fromBudgetMinutes(std::to_string(std::stoi(budgetMinutes)));
  const int budget = remaining_time::totalSeconds(settime);

  StoreReading reading = store_.read();
  for (int tries = 1; reading.state == StoreReading::State::Busy && tries < kBusyTries; ++tries)
    reading = store_.read();
  if (reading.state == StoreReading::State::Busy) {
    log_ << "kelvara: " << reading.problem << ": the store stays busy; nothing was changed" << std::endl;
    return Outcome::StoreNotWritten;
  }

  // The day as the ledger keeps it, or today with the whole new budget; the store's own count of
  // the same day stands where it is lower.
  const std::optional<LedgerRow> kept = ledger_.load();
  LoadedSettings row;
  int remaining = budget;
  if (kept) {
    row.Today = kept->row.Today;
    remaining = remaining_time::totalSeconds(kept->row.Resttime);
  } else {
    row.Today = dateText(calendar_.today());
  }
  if (reading.state == StoreReading::State::Row && reading.row.Today == row.Today &&
      remaining_time::isValid(reading.row.Resttime))
    remaining = std::min(remaining, remaining_time::totalSeconds(reading.row.Resttime));
  row.Code = guard_code::newGuardCode(crypto_);
  row.Settime = settime;
  row.Resttime = remaining_time::fromSeconds(std::min(remaining, budget));
  // The installation's budget is every day's, as the window's is; the exempt accounts stay.
  const LedgerRow ledger{row, passwordHash_.hash(password), WeekPlan(budget / 60),
                         kept ? kept->exempt : std::map<std::uint32_t, std::string>{},
                         kept ? kept->pairings : std::vector<Pairing>{}};

  // The ledger first: a guard that finds the store behind it puts the store right.
  ledger_.keep(ledger);
  const std::optional<LedgerRow> written = ledger_.load();
  if (!written || written->row.Code != row.Code || written->verifier != ledger.verifier) {
    log_ << "kelvara: the guard's ledger could not be written; nothing was changed" << std::endl;
    return Outcome::LedgerNotWritten;
  }
  const bool stored = reading.state == StoreReading::State::Row ? store_.putBack(row) : store_.replace(row);
  if (!stored) {
    log_ << "kelvara: the store could not be written; the guard puts it right from its ledger when it starts"
         << std::endl;
    return Outcome::StoreNotWritten;
  }
  log_ << "kelvara: a new parent password and a daily budget of " << settime << " (" << row.Resttime
       << " left on " << row.Today << ")" << std::endl;
  return Outcome::Set;
}

}  // namespace kelvara::guard
