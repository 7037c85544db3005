#include "guard/GuardService.h"

#include "budget/DateText.h"
#include "budget/PasswordHash.h"
#include "budget/RemainingTimeText.h"
#include "guard/GuardLedger.h"
#include "guard/GuardStore.h"
#include "platform/Calendar.h"

#include <algorithm>
#include <ostream>
#include <sstream>

namespace kelvara::guard {

namespace {

// Kept for the status; every one of them is on the log as well.
constexpr std::size_t kRestorationsShown = 10;
// A save is announced a moment after its write; one that is later than this is not waited for.
constexpr std::int64_t kSaveWaitMs = 5000;

bool readable(const LoadedSettings& row) {
  return !row.Today.empty() && !row.Code.empty() && remaining_time::isValid(row.Settime) &&
         remaining_time::isValid(row.Resttime);
}

int secondsOf(const std::string& text) {
  return remaining_time::totalSeconds(text);
}

// A wrong password waits a second, and from the third in a row ever longer: the password has few
// digits, and a child may call as often as it likes.
std::int64_t refusalMs(int wrongInARow) {
  if (wrongInARow <= 2) return 1000;
  return std::min<std::int64_t>(60000, 1000LL << std::min(wrongInARow - 2, 6));
}

void describeChange(std::ostream& out, const char* what, const std::string& was, const std::string& is) {
  if (was != is) out << (out.tellp() > 0 ? ", " : "") << what << " '" << was << "' became '" << is << "'";
}

}  // namespace

GuardService::GuardService(GuardStore& store, GuardLedger& ledger, const PasswordHash& passwordHash,
                           const platform::Calendar& calendar, GuardTimings timings,
                           std::function<std::int64_t()> nowMs, std::function<std::string()> timeOfDay,
                           std::ostream& log)
    : store_(store),
      ledger_(ledger),
      passwordHash_(passwordHash),
      calendar_(calendar),
      timings_(timings),
      nowMs_(std::move(nowMs)),
      timeOfDay_(std::move(timeOfDay)),
      log_(log),
      count_(timings, std::string(remaining_time::kFullBudget)) {}

LoadedSettings GuardService::ledgerRow() const {
  LoadedSettings row = *good_;
  row.Resttime = remaining_time::fromSeconds(count_.remainingSeconds());
  return row;
}

void GuardService::start() {
  good_ = ledger_.load();
  const StoreReading reading = store_.read();
  const bool rowRead = reading.state == StoreReading::State::Row && readable(reading.row);
  const std::string today = dateText(calendar_.today());
  if (!good_ && rowRead) {
    good_ = reading.row;
    log_ << "kelvara-guard: no ledger yet: the store as it stands is the last good row" << std::endl;
  }
  if (!good_) return;
  const bool sameSettings =
      rowRead && reading.row.Settime == good_->Settime && reading.row.Code == good_->Code;
  // What the program counted while the guard was away, on the ledger's day or on a day it began
  // itself, is kept; a count that went up is not.
  const auto keepWhatTheProgramCounted = [&] {
    if (sameSettings && reading.row.Today == good_->Today)
      good_->Resttime =
          remaining_time::fromSeconds(std::min(secondsOf(reading.row.Resttime), secondsOf(good_->Resttime)));
  };
  keepWhatTheProgramCounted();
  if (good_->Today != today) {
    good_->Today = today;
    good_->Resttime = good_->Settime;
    log_ << "kelvara-guard: a new day: the full budget again" << std::endl;
    keepWhatTheProgramCounted();
  }
  count_.reset(secondsOf(good_->Resttime));
  ledger_.keep(*good_);
  if (sameSettings && (reading.row.Today != good_->Today || reading.row.Resttime != good_->Resttime))
    store_.putBack(*good_);
}

// The program's own start on a new day gives the full budget: the one change of the count that
// needs no password.
bool GuardService::explainedNewDay(const LoadedSettings& row) const {
  const std::string today = dateText(calendar_.today());
  return row.Today == today && good_->Today != today && row.Settime == good_->Settime &&
         row.Code == good_->Code && remaining_time::isValid(row.Resttime) &&
         secondsOf(row.Resttime) <= secondsOf(row.Settime);
}

void GuardService::adopt(const LoadedSettings& row) {
  good_ = row;
  count_.reset(secondsOf(row.Resttime));
  changedSinceMs_.reset();
  saveAccepted_ = false;
  paused_ = false;
  ledger_.keep(*good_);
  log_ << "kelvara-guard: the parent saved: a budget of " << row.Settime << std::endl;
}

void GuardService::restored(const std::string& what) {
  log_ << "kelvara-guard: put back: " << what << std::endl;
  restorations_.push_front(timeOfDay_() + " " + what);
  if (restorations_.size() > kRestorationsShown) restorations_.pop_back();
}

void GuardService::putBack(const std::string& what, std::int64_t nowMs) {
  if (!changedSinceMs_) changedSinceMs_ = nowMs;
  if (nowMs - *changedSinceMs_ < timings_.riseGraceMs) return;
  if (store_.putBack(ledgerRow())) restored(what);
  changedSinceMs_.reset();
}

bool GuardService::tick(std::int64_t nowMs, const std::vector<CountedSession>& sessions) {
  sessions_ = sessions;
  if (saveAccepted_ && nowMs >= saveAcceptedUntilMs_) saveAccepted_ = false;
  const StoreReading reading = store_.read();
  std::optional<std::string> stored;
  if (reading.state == StoreReading::State::Row) {
    const LoadedSettings& row = reading.row;
    stored = row.Resttime;
    if (!good_ && readable(row)) {
      good_ = row;
      count_.reset(secondsOf(row.Resttime));
      log_ << "kelvara-guard: the store reads: its row is the last good one" << std::endl;
    } else if (good_ && saveAccepted_ && readable(row)) {
      adopt(row);
    } else if (good_ && explainedNewDay(row)) {
      good_->Today = row.Today;
      good_->Resttime = row.Settime;
      count_.reset(secondsOf(row.Settime));
      log_ << "kelvara-guard: the program began a new day: the full budget again" << std::endl;
    }
    if (good_) {
      std::ostringstream change;
      describeChange(change, "the budget", good_->Settime, row.Settime);
      describeChange(change, "the password's hash", good_->Code, row.Code);
      describeChange(change, "the day", good_->Today, row.Today);
      if (!remaining_time::isValid(row.Resttime)) change << (change.tellp() > 0 ? ", " : "") << "no count";
      if (change.tellp() > 0) {
        putBack(change.str() + " with no save of the parent's", nowMs);
      } else {
        changedSinceMs_.reset();
      }
    }
  } else if (reading.state == StoreReading::State::Unreadable && good_) {
    if (store_.replace(ledgerRow())) restored(reading.problem + ": a new store from the ledger");
  }
  const auto step = count_.tick(nowMs, !sessions.empty() && !paused_, stored);
  // The program's last write before its pause may be read only after the pause came.
  if (paused_ && step.othersCount && nowMs - pausedAtMs_ >= timings_.riseGraceMs)
    resume("the program counts again");
  if (step.putBack)
    restored("the count went up from " + remaining_time::fromSeconds(count_.remainingSeconds()) + " to " +
             stored.value_or(""));
  if (step.write) store_.writeRemaining(*step.write);
  if (good_) {
    good_->Resttime = remaining_time::fromSeconds(count_.remainingSeconds());
    ledger_.keep(*good_);
  }
  return step.powerOff;
}

GuardService::Answer GuardService::check(const std::string& password) {
  if (nowMs_() < refusedUntilMs_) return Answer::TooSoon;
  if (!good_ || password.empty() || !passwordHash_.verify(password, good_->Code)) {
    ++wrongPasswords_;
    // From the end of the check: a slow machine's check must not use up the wait.
    refusedUntilMs_ = nowMs_() + refusalMs(wrongPasswords_);
    log_ << "kelvara-guard: a wrong password: refused" << std::endl;
    return Answer::WrongPassword;
  }
  wrongPasswords_ = 0;
  return Answer::Accepted;
}

GuardService::Answer GuardService::pause(const std::string& password) {
  const Answer answer = check(password);
  if (answer == Answer::Accepted && !paused_) {
    paused_ = true;
    pausedAtMs_ = nowMs_();
    log_ << "kelvara-guard: paused by the parent" << std::endl;
  }
  return answer;
}

void GuardService::resume(const std::string& why) {
  if (!paused_) return;
  paused_ = false;
  log_ << "kelvara-guard: the count goes on: " << why << std::endl;
}

GuardService::Answer GuardService::saved(const std::string& password) {
  const Answer answer = check(password);
  if (answer != Answer::Accepted) return answer;
  saveAccepted_ = true;
  saveAcceptedUntilMs_ = nowMs_() + kSaveWaitMs;
  const StoreReading reading = store_.read();
  if (reading.state == StoreReading::State::Row && readable(reading.row)) adopt(reading.row);
  return answer;
}

std::string GuardService::status() const {
  std::ostringstream out;
  out << "today: " << (good_ ? good_->Today : std::string("not known yet")) << '\n'
      << "remaining: " << remaining_time::fromSeconds(count_.remainingSeconds()) << '\n'
      << "counted by: "
      << (paused_             ? "nobody (paused by the parent)"
          : sessions_.empty() ? "nobody (no counted session)"
          : count_.counting() ? "the guard (the program's count stands still)"
                              : "the program")
      << '\n'
      << "paused: " << (paused_ ? "yes" : "no") << '\n'
      << "counted sessions:";
  if (sessions_.empty()) out << " none";
  for (const auto& session : sessions_)
    out << ' ' << session.user << " (session " << session.id << ')';
  out << "\nrestorations (latest first):";
  if (restorations_.empty()) out << " none";
  for (const auto& line : restorations_)
    out << "\n  " << line;
  out << '\n';
  return out.str();
}

}  // namespace kelvara::guard
