#include "guard/GuardService.h"

#include "budget/DateText.h"
#include "budget/GuardCode.h"
#include "budget/ParentPassword.h"
#include "budget/PasswordHash.h"
#include "budget/RemainingTimeText.h"
#include "guard/DayEnd.h"
#include "guard/GuardStore.h"
#include "guard/PrintableText.h"
#include "platform/Calendar.h"
#include "platform/Crypto.h"

#include <algorithm>
#include <ostream>

namespace kelvara::guard {

namespace {

// The history reaches the ledger this often, and at each new day and at the guard's end.
constexpr std::int64_t kHistoryEveryMs = 60000;
// Kept for the status; every one of them is on the log as well.
constexpr std::size_t kRestorationsShown = 10;
// The same kind of restoration again within this time is counted on its line, not listed anew.
constexpr std::int64_t kRepeatMs = 60000;
// Longer than any hash this system writes; a planted one is not read for ever.
constexpr std::size_t kLongestCode = 200;
// The program counts a second at least this often: a store that went lower since is counted.
constexpr std::int64_t kProgramCountsWithinMs = 3000;
// The program hears of a raise of the guard's own within this time, and counts from it.
constexpr std::int64_t kRaiseHeardWithinMs = 4000;
// With no ledger, a store busy this long is taken as one that does not read.
constexpr std::int64_t kBusyWithoutLedgerMs = 5000;

bool isDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

bool isDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  if (!isDigits(text.substr(0, 4)) || !isDigits(text.substr(5, 2)) || !isDigits(text.substr(8, 2)))
    return false;
  const int month = std::stoi(text.substr(5, 2));
  const int day = std::stoi(text.substr(8, 2));
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool isBudget(const std::string& text) {
  return remaining_time::isValid(text) && text.substr(4) == "00";
}

bool isCode(const std::string& text) {
  return !text.empty() && text.size() <= kLongestCode && printable(text) == text;
}

// A row the guard can take as the day when it knows none.
bool readable(const LoadedSettings& row) {
  return isDate(row.Today) && isCode(row.Code) && remaining_time::isValid(row.Settime) &&
         remaining_time::isValid(row.Resttime);
}

int secondsOf(const std::string& text) {
  return remaining_time::totalSeconds(text);
}

std::string budgetOf(int minutes) {
  return remaining_time::format(minutes, 0);
}

// A day as the ledger names it; isDate() was checked when it was taken.
platform::LocalDate dateOf(const std::string& text) {
  if (!isDate(text)) return {};
  return {std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)), std::stoi(text.substr(8, 2))};
}

std::uint32_t firstRequestId(const platform::Crypto& crypto) {
  const auto bytes = crypto.randomBytes(3);
  std::uint32_t id = 1;
  for (const auto byte : bytes)
    id = (id << 8) | static_cast<std::uint32_t>(static_cast<unsigned char>(byte));
  return id;
}

}  // namespace

GuardService::GuardService(GuardStore& store, GuardLedger& ledger, const PasswordHash& passwordHash,
                           const platform::Crypto& crypto, const platform::Calendar& calendar,
                           GuardTimings timings, std::function<std::int64_t()> nowMs,
                           std::function<std::string()> timeOfDay, std::ostream& log)
    : store_(store),
      ledger_(ledger),
      passwordHash_(passwordHash),
      crypto_(crypto),
      calendar_(calendar),
      timings_(timings),
      nowMs_(std::move(nowMs)),
      timeOfDay_(std::move(timeOfDay)),
      log_(log),
      clockReport_(log),
      count_(timings, secondsOf(std::string(remaining_time::kFullBudget))),
      guessLog_(log),
      requests_(firstRequestId(crypto)),
      phones_(crypto) {}

LoadedSettings GuardService::ledgerRow() const {
  LoadedSettings row = good_->row;
  row.Resttime = remaining_time::fromSeconds(count_.remainingSeconds());
  return row;
}

void GuardService::keepLedger() {
  good_->row.Resttime = remaining_time::fromSeconds(count_.remainingSeconds());
  ledger_.keep(*good_);
}

void GuardService::start() {
  count_.begin(nowMs_());
  history_.restore(ledger_.loadHistory());
  good_ = ledger_.load();
  if (good_) {
    count_.reset(secondsOf(good_->row.Resttime));
    log_ << "kelvara-guard: the ledger's day " << good_->row.Today << ", " << good_->row.Resttime << " left"
         << std::endl;
    backoff_.restore(good_->guesses, nowMs_());
    if (!good_->guesses.empty())
      log_ << "kelvara-guard: " << good_->guesses.size()
           << " counts of wrong passwords or tokens from before: each waits its whole wait again"
           << std::endl;
  }
  know(store_.read());
}

// The day as the guard keeps it: the ledger's, or the first store that reads as one. A Code that
// still checks a password offline goes into the ledger, and a token takes its place in the store.
bool GuardService::know(const StoreReading& reading) {
  if (!good_ && reading.state == StoreReading::State::Busy) {
    // A lock held for good is no reason to count nothing.
    if (!busySinceMs_) busySinceMs_ = nowMs_();
    if (nowMs_() - *busySinceMs_ < kBusyWithoutLedgerMs) return false;
  }
  if (!good_ && (reading.state != StoreReading::State::Row || !readable(reading.row))) {
    // Nothing to go by: the limit fails closed, as the program does, with today's full budget,
    // and the store is made anew from it. No password is the parent's until one is set again.
    const std::string full(remaining_time::kFullBudget);
    good_ = LedgerRow{{dateText(calendar_.today()), guard_code::newGuardCode(crypto_), full, full},
                      "",
                      WeekPlan(remaining_time::minutesOf(full)),
                      {},
                      {}};
    count_.reset(secondsOf(full));
    wholeRowPending_ = true;
    log_ << "kelvara-guard: no ledger, and the store does not read as a day: today's full budget, " << full
         << ", and no password until one is set again" << std::endl;
  }
  if (!good_) {
    const LoadedSettings& row = reading.row;
    good_ = LedgerRow{row,
                      guard_code::isGuardCode(row.Code) ? std::string() : row.Code,
                      WeekPlan(remaining_time::minutesOf(row.Settime)),
                      {},
                      {}};
    count_.reset(secondsOf(row.Resttime));
    log_ << "kelvara-guard: no ledger yet: the store's row is the day" << std::endl;
    if (good_->verifier.empty())
      log_ << "kelvara-guard: the store names a password this guard does not hold: no password is the "
              "parent's until one is set again"
           << std::endl;
  }
  if (!guard_code::isGuardCode(good_->row.Code)) {
    if (good_->verifier.empty()) good_->verifier = good_->row.Code;
    good_->row.Code = guard_code::newGuardCode(crypto_);
    wholeRowPending_ = true;
    log_ << "kelvara-guard: the password's hash is root's alone now: the store keeps a token" << std::endl;
  }
  holdZone();
  rollDay();
  history_.budget(good_->row.Today, secondsOf(good_->row.Settime));
  keepLedger();
  return true;
}

// The day's zone is the one the ledger keeps; a ledger without one (the guard's first start, or a
// ledger from before) keeps the zone in force now, set by whoever installed the guard.
void GuardService::holdZone() {
  if (good_->zone.empty()) good_->zone = calendar_.machineZone();
  if (good_->zone.empty()) return;
  if (calendar_.keep(good_->zone)) {
    log_ << "kelvara-guard: the day is taken in the time zone " << good_->zone
         << ", whatever zone a session sets" << std::endl;
  } else {
    log_ << "kelvara-guard: the system knows no time zone " << good_->zone
         << ": the day is taken in the zone in force, " << calendar_.machineZone() << std::endl;
  }
}

// The day moves only forward: a clock set back brings no new budget, and a time zone moved east
// none before the day counted has passed where it began.
void GuardService::rollDay() {
  const platform::LocalDate date = calendar_.today();
  const std::string today = dateText(date);
  if (good_->dayEndsUtc == 0) good_->dayEndsUtc = DayEnd::of(calendar_, dateOf(good_->row.Today));
  if (today < good_->row.Today) {
    clockReport_.set("the clock says " + today + ", before " + good_->row.Today +
                     ", the latest day counted: no new day until that one has passed");
    return;
  }
  if (today != good_->row.Today && calendar_.utcSeconds() < good_->dayEndsUtc) {
    clockReport_.set("the local date is " + today + " in the time zone set now, but " + good_->row.Today +
                     " has not passed where it began: no new day until it has");
    return;
  }
  clockReport_.clear();
  if (today == good_->row.Today) return;
  good_->row.Today = today;
  good_->dayEndsUtc = DayEnd::of(calendar_, date);
  good_->row.Settime = budgetOf(good_->plan.minutes(WeekPlan::weekdayOf(calendar_.today())));
  count_.reset(secondsOf(good_->row.Settime));
  // The program may have turned the day first, with the day before's budget.
  raisedAtMs_ = nowMs_();
  news_ = true;
  if (pause_ == Pause::Day) {
    pause_ = Pause::None;
    log_ << "kelvara-guard: the parent's pause ends with the day" << std::endl;
  }
  history_.budget(today, secondsOf(good_->row.Settime));
  historyKeptAtMs_ = 0;
  wholeRowPending_ = true;
  changedSinceMs_.reset();
  keepLedger();
  log_ << "kelvara-guard: a new day, " << today << ": a budget of " << good_->row.Settime << std::endl;
}

void GuardService::restored(const std::string& kind, const std::string& detail) {
  const std::int64_t now = nowMs_();
  // A program that wrote a day of its own (its clock or zone moved) takes the guard's again,
  // rather than writing its own count over the guard's each second.
  news_ = true;
  history_.restored(good_->row.Today);
  if (!restorations_.empty() && restorations_.front().shown.kind == kind &&
      now - restorations_.front().lastMs < kRepeatMs) {
    ++restorations_.front().shown.times;
    restorations_.front().shown.lastAt = timeOfDay_();
    restorations_.front().lastMs = now;
    return;
  }
  log_ << "kelvara-guard: put back: " << detail << std::endl;
  const std::string at = timeOfDay_();
  restorations_.push_front({{kind, detail, at, at, 1}, now});
  if (restorations_.size() > kRestorationsShown) restorations_.pop_back();
}

void GuardService::putBackAfterGrace(const std::string& kind, const std::string& what, std::int64_t nowMs) {
  if (!changedSinceMs_) changedSinceMs_ = nowMs;
  if (nowMs - *changedSinceMs_ < timings_.changeGraceMs) return;
  const LoadedSettings row = ledgerRow();
  if (!store_.putBack(row)) return;
  restored(kind, what);
  expected_ = row;
  changedSinceMs_.reset();
}

bool GuardService::writeWholeRow() {
  const LoadedSettings row = ledgerRow();
  if (!store_.putBack(row)) return false;
  expected_ = row;
  wholeRowPending_ = false;
  changedSinceMs_.reset();
  return true;
}

// What a store that reads tells: a lower budget is taken at once; what else differs from the day
// as the guard keeps it (and gives time) is a change to put back. stored: the stored day's count.
std::vector<GuardService::Change> GuardService::examine(const StoreReading& reading, std::int64_t nowMs,
                                                        std::optional<int>& stored) {
  const int before = count_.remainingSeconds();
  std::vector<Change> changes;
  const LoadedSettings& row = reading.row;
  LedgerRow& good = *good_;
  // Anyone may take time away: a lower budget stands.
  if (remaining_time::isValid(row.Settime) && secondsOf(row.Settime) < secondsOf(good.row.Settime)) {
    log_ << "kelvara-guard: the budget was lowered from " << good.row.Settime << " to " << row.Settime
         << std::endl;
    good.row.Settime = row.Settime;
    history_.budget(good.row.Today, secondsOf(good.row.Settime));
    keepLedger();
  }
  if (row.Code == good.verifier && !good.verifier.empty()) {
    // The program's own store of before the guard: converted, not put back.
    wholeRowPending_ = true;
  } else if (row.Code != good.row.Code) {
    changes.push_back({"code", "the password's hash changed"});
  }
  if (row.Settime != good.row.Settime)
    changes.push_back({"budget", "the budget '" + printable(good.row.Settime) + "' became '" +
                                     printable(row.Settime) + "'"});
  if (row.Today != good.row.Today)
    changes.push_back(
        {"day", "the day '" + printable(good.row.Today) + "' became '" + printable(row.Today) + "'"});
  if (!remaining_time::isValid(row.Resttime)) changes.push_back({"bad-count", "a count that no tick reads"});
  if (reading.otherRows) changes.push_back({"other-rows", "rows beside the one with ID 1"});
  // A count is the stored day's own.
  if (remaining_time::isValid(row.Resttime) && row.Today == good.row.Today) {
    stored = secondsOf(row.Resttime);
    const bool aboveKnown = !expected_ || *stored > secondsOf(expected_->Resttime);
    if (*stored > before + timings_.marginSeconds && aboveKnown)
      changes.push_back({"count-raised", "the count went up from " + remaining_time::fromSeconds(before) +
                                             " to " + row.Resttime});
    if (expected_ && *stored < secondsOf(expected_->Resttime)) othersCountedAtMs_ = nowMs;
  }
  return changes;
}

GuardService::Verdict GuardService::tick(std::int64_t nowMs, const std::vector<UserSession>& sessions) {
  guessLog_.flush(nowMs);
  counted_.clear();
  exemptSessionOpen_ = false;
  for (const auto& session : sessions) {
    if (good_ && good_->exempt.count(session.uid) != 0) {
      exemptSessionOpen_ = true;
    } else if (session.active) {
      counted_.push_back(session);
    }
  }
  // After the day's turn, which may end a pause.
  const auto counting = [this] { return !counted_.empty() && !paused(); };
  if (skipNextRead_) {
    // The program counts the store down beside the guard, and nothing else changed it: a second
    // without a look costs nothing (a change that gives time is put back after the grace in any
    // case), and reading the store every second would cost the guard most of its work.
    skipNextRead_ = false;
    rollDay();
    if (wholeRowPending_) writeWholeRow();
    const auto step = count_.tick(nowMs, counting(), std::nullopt);
    afterTheSecond(nowMs, step);
    return verdict(step);
  }
  const StoreReading reading = store_.read();
  if (!good_ && !know(reading)) return {};
  rollDay();
  std::optional<int> stored;
  std::vector<Change> changes;
  if (reading.state == StoreReading::State::Row && !wholeRowPending_)
    changes = examine(reading, nowMs, stored);
  if (raisedAtMs_ && nowMs - *raisedAtMs_ >= kRaiseHeardWithinMs) raisedAtMs_.reset();
  bool keepRaise = false;
  if (raisedAtMs_ && stored && *stored < count_.remainingSeconds()) {
    stored.reset();
    keepRaise = true;
  }
  const auto step = count_.tick(nowMs, counting(), changes.empty() ? stored : std::nullopt);
  switch (reading.state) {
    case StoreReading::State::Row:
      if (wholeRowPending_) {
        writeWholeRow();
      } else if (!changes.empty()) {
        std::string kind;
        std::string detail;
        for (const auto& [what, text] : changes) {
          kind += (kind.empty() ? "" : ",") + what;
          detail += (detail.empty() ? "" : ", ") + text;
        }
        putBackAfterGrace(kind, detail + " with no word of the parent's", nowMs);
      } else {
        changedSinceMs_.reset();
        expected_ = reading.row;
        if (step.write || keepRaise) {
          const std::string count = remaining_time::fromSeconds(count_.remainingSeconds());
          if (store_.writeRemaining(count)) expected_->Resttime = count;
        }
        skipNextRead_ = !step.write && !keepRaise && othersCountedAtMs_ == nowMs;
      }
      break;
    case StoreReading::State::Unreadable: {
      const LoadedSettings row = ledgerRow();
      if (store_.replace(row)) {
        restored("unreadable-store", printable(reading.problem) + ": a new store from the ledger");
        expected_ = row;
        wholeRowPending_ = false;
      }
      break;
    }
    case StoreReading::State::Busy:
      break;
  }
  afterTheSecond(nowMs, step);
  return verdict(step);
}

// At zero under an exempt account's session, the counted sessions end instead of the machine.
GuardService::Verdict GuardService::verdict(const GuardCount::Step& step) {
  Verdict verdict;
  if (!exemptSessionOpen_) {
    verdict.powerOff = step.powerOff;
    return verdict;
  }
  if (step.powerOff) count_.powerOffHeld();
  if (count_.remainingSeconds() == 0)
    for (const auto& session : counted_)
      verdict.endSessions.push_back(session);
  return verdict;
}

void GuardService::afterTheSecond(std::int64_t nowMs, const GuardCount::Step& step) {
  history_.used(good_->row.Today, step.counted);
  keepLedger();
  if ((historyKeptAtMs_ == 0 || nowMs - historyKeptAtMs_ >= kHistoryEveryMs) && history_.takeChanged()) {
    ledger_.keepHistory(history_.all());
    historyKeptAtMs_ = nowMs;
  }
}

void GuardService::stop() {
  guessLog_.finish();
  if (!good_) return;
  if (history_.takeChanged()) ledger_.keepHistory(history_.all());
}

GuardService::Answer GuardService::check(std::uint32_t uid, const std::string& password) {
  return checkAs(uid, password, Credential::PasswordOrPhone);
}

// A paired phone's token is the parent's word for what the phone page does, never for the
// password, the accounts or the pairings themselves. Every phone reaches the guard through the
// page's one account: a wrong token makes its own pairing wait, not the account, and the tokens of
// no pairing wait on a count of their own for each account, so that a stranger's made-up ids hold
// up neither a real phone nor the password. (A token's secret cannot be guessed; the wait keeps a
// pairing from being hammered and made-up ids from flooding the guard.) A count changed reaches
// the ledger before the answer goes: a restart never shortens a wait.
GuardService::Answer GuardService::checkAs(std::uint32_t uid, const std::string& password, Credential taken) {
  using Key = GuessBackoff::Key;
  const bool token = taken == Credential::PasswordOrPhone && PairedPhones::isToken(password);
  const std::string id = token ? PairedPhones::idOf(password) : std::string();
  const bool paired = token && good_ &&
                      std::any_of(good_->pairings.begin(), good_->pairings.end(),
                                  [&](const Pairing& pairing) { return pairing.id == id; });
  const Key key = !token   ? Key{Key::Kind::Password, uid}
                  : paired ? Key{Key::Kind::Phone, static_cast<std::uint32_t>(std::stoul(id, nullptr, 16))}
                           : Key{Key::Kind::UnknownPhone, uid};
  const std::string from = " from uid " + std::to_string(uid);
  const LogSummary::Kind wrongs =
      !token   ? LogSummary::Kind{"wrong password" + from, "wrong passwords" + from}
      : paired ? LogSummary::Kind{"wrong token for phone " + id + from, "wrong tokens for phone " + id + from}
               : LogSummary::Kind{"token of no pairing" + from, "tokens of no pairing" + from};
  const std::int64_t nowMs = nowMs_();
  // A paired phone's token is checked before its pairing's wait: its secret cannot be guessed and
  // costs a hash to check, so the wait only quiets the log, and a stranger's wrong tokens for the
  // phone's pairing must never hold up the phone itself.
  if (token && paired && phones_.verify(good_->pairings, password)) {
    waitMs_ = 0;
    if (backoff_.right(key)) keepGuesses();
    return Answer::Accepted;
  }
  // Any other token is wrong, checked already; a password is checked only past its wait.
  waitMs_ = backoff_.waitLeftMs(key, nowMs);
  if (waitMs_ > 0) {
    guessLog_.note({"try too soon after " + wrongs.many, "tries too soon after " + wrongs.many},
                   "a try too soon after " + wrongs.many + ": refused, " + std::to_string(waitSeconds()) +
                       " s still to wait",
                   nowMs);
    return Answer::TooSoon;
  }
  const bool right = !token && good_ && !good_->verifier.empty() && isParentPassword(password) &&
                     passwordHash_.verify(password, good_->verifier);
  if (right) {
    if (backoff_.right(key)) keepGuesses();
    return Answer::Accepted;
  }
  // From the end of the check: a slow machine's check must not use up the wait.
  const std::int64_t checkedMs = nowMs_();
  const std::int64_t wait = backoff_.wrong(key, checkedMs);
  keepGuesses();
  guessLog_.note(wrongs,
                 "a " + (paired || !token ? wrongs.one : "token of no pairing (" + id + ")" + from) +
                     ": refused, the next try in " + std::to_string((wait + 999) / 1000) + " s",
                 checkedMs);
  return Answer::WrongPassword;
}

void GuardService::keepGuesses() {
  if (!good_) return;
  good_->guesses = backoff_.counts();
  keepLedger();
}

GuardService::Answer GuardService::pause(std::uint32_t uid, const std::string& password) {
  const Answer answer = checkAs(uid, password, Credential::Password);
  if (answer == Answer::Accepted && pause_ == Pause::None) {
    pause_ = Pause::Window;
    news_ = true;
    log_ << "kelvara-guard: paused by the parent" << std::endl;
  }
  return answer;
}

GuardService::Answer GuardService::pauseDay(std::uint32_t uid, const std::string& password) {
  const Answer answer = checkAs(uid, password, Credential::PasswordOrPhone);
  if (answer == Answer::Accepted && pause_ != Pause::Day) {
    pause_ = Pause::Day;
    news_ = true;
    log_ << "kelvara-guard: paused by the parent's command, until resumed or the day ends" << std::endl;
  }
  return answer;
}

void GuardService::resume(const std::string& why) {
  if (pause_ == Pause::None) return;
  pause_ = Pause::None;
  news_ = true;
  log_ << "kelvara-guard: the count goes on: " << why << std::endl;
}

void GuardService::resumeWindowPause(const std::string& why) {
  if (pause_ == Pause::Window) resume(why);
}

// A save restarts the day at its budget. What gives time (a higher budget, more than is left, a
// new password) needs the parent's password; what only takes time away stands without it. A
// refused save that takes nothing away writes nothing: a flood of them costs the store nothing.
GuardService::Answer GuardService::saved(std::uint32_t uid, const std::string& password,
                                         const std::string& settime, const std::string& newPassword) {
  if (!good_ || !isBudget(settime) || (!newPassword.empty() && !isParentPassword(newPassword)))
    return Answer::Invalid;
  const int budget = secondsOf(settime);
  // Every day of the week takes the budget: a day of a shorter plan would gain by it.
  bool raisesADay = false;
  for (int day = 1; day <= 7; ++day)
    raisesADay = raisesADay || good_->plan.minutes(day) < budget / 60;
  const bool givesTime = budget > secondsOf(good_->row.Settime) || budget > count_.remainingSeconds() ||
                         raisesADay || !newPassword.empty();
  const Answer answer = givesTime ? checkAs(uid, password, Credential::Password) : Answer::Accepted;
  const bool takesAway = budget < secondsOf(good_->row.Settime) || budget < count_.remainingSeconds();
  // The window's save ends its pause, taken or not, as anyone's resume does.
  resume("the settings were saved");
  if (answer != Answer::Accepted && !takesAway) return answer;
  // Only a save whose password was checked is the parent's.
  if (givesTime && answer == Answer::Accepted) {
    good_->row.Settime = settime;
    good_->plan.setAll(budget / 60);
    count_.reset(budget);
    if (!newPassword.empty()) {
      good_->verifier = passwordHash_.hash(newPassword);
      good_->row.Code = guard_code::newGuardCode(crypto_);
    }
    history_.budget(good_->row.Today, budget);
    log_ << "kelvara-guard: the parent saved: a budget of " << settime
         << (newPassword.empty() ? "" : " and a new password") << std::endl;
  } else {
    if (budget < secondsOf(good_->row.Settime)) {
      good_->row.Settime = settime;
      history_.budget(good_->row.Today, budget);
    }
    for (int day = 1; day <= 7; ++day)
      good_->plan.set(day, std::min(good_->plan.minutes(day), budget / 60));
    count_.lower(budget);
    log_ << "kelvara-guard: a save without the parent's password"
         << (answer == Answer::Accepted ? ", which gives no time: a budget of " + settime
                                        : ": only what it takes away stands")
         << std::endl;
  }
  raisedAtMs_.reset();
  settingsChanged();
  return answer;
}

GuardService::Answer GuardService::password(std::uint32_t uid, const std::string& current,
                                            const std::string& newPassword) {
  if (!good_ || !isParentPassword(newPassword)) return Answer::Invalid;
  const Answer answer = checkAs(uid, current, Credential::Password);
  if (answer != Answer::Accepted) return answer;
  good_->verifier = passwordHash_.hash(newPassword);
  good_->row.Code = guard_code::newGuardCode(crypto_);
  log_ << "kelvara-guard: the parent set a new password" << std::endl;
  settingsChanged();
  return answer;
}

void GuardService::settingsChanged() {
  keepLedger();
  wholeRowPending_ = true;
  writeWholeRow();
  news_ = true;
}

void GuardService::raiseTo(int seconds) {
  count_.reset(std::min(seconds, remaining_time::kMostSeconds));
  raisedAtMs_ = nowMs_();
}

int GuardService::todaysWeekday() const {
  return WeekPlan::weekdayOf(dateOf(good_->row.Today));
}

GuardService::Answer GuardService::give(std::uint32_t uid, const std::string& password, int minutes) {
  if (!good_ || minutes < 1 || minutes > WeekPlan::kMostMinutes) return Answer::Invalid;
  const Answer answer = checkAs(uid, password, Credential::PasswordOrPhone);
  if (answer != Answer::Accepted) return answer;
  const int before = count_.remainingSeconds();
  raiseTo(before + minutes * 60);
  history_.given(good_->row.Today, count_.remainingSeconds() - before);
  const bool answered = requests_.give(minutes);
  log_ << "kelvara-guard: the parent gave " << minutes << " minutes more for today"
       << (answered ? ", the answer to the request" : "") << ": "
       << remaining_time::fromSeconds(count_.remainingSeconds()) << " left" << std::endl;
  settingsChanged();
  return answer;
}

GuardService::Answer GuardService::refuse(std::uint32_t uid, const std::string& password) {
  if (!good_ || !requests_.open()) return Answer::Invalid;
  const Answer answer = checkAs(uid, password, Credential::PasswordOrPhone);
  if (answer != Answer::Accepted) return answer;
  requests_.refuse();
  news_ = true;
  log_ << "kelvara-guard: the parent refused the request for more time" << std::endl;
  return answer;
}

const WeekPlan& GuardService::plan() const {
  static const WeekPlan kNone;
  return good_ ? good_->plan : kNone;
}

GuardService::Answer GuardService::setPlan(std::uint32_t uid, const std::string& password, int minutes,
                                           const std::vector<int>& weekdays) {
  const bool daysRead = !weekdays.empty() && std::all_of(weekdays.begin(), weekdays.end(),
                                                         [](int day) { return day >= 1 && day <= 7; });
  if (!good_ || !daysRead || minutes < 0 || minutes > WeekPlan::kMostMinutes) return Answer::Invalid;
  const Answer answer = checkAs(uid, password, Credential::PasswordOrPhone);
  if (answer != Answer::Accepted) return answer;
  bool today = false;
  for (const int day : weekdays) {
    good_->plan.set(day, minutes);
    today = today || day == todaysWeekday();
  }
  log_ << "kelvara-guard: the parent's week: " << good_->plan.shown() << std::endl;
  if (today) {
    // The time used today stays used: what is left moves by the change of the budget.
    const int change = minutes * 60 - secondsOf(good_->row.Settime);
    const int left = std::max(0, count_.remainingSeconds() + change);
    good_->row.Settime = budgetOf(minutes);
    history_.budget(good_->row.Today, minutes * 60);
    if (left > count_.remainingSeconds()) {
      raiseTo(left);
    } else {
      count_.lower(left);
    }
  }
  settingsChanged();
  return answer;
}

GuardService::Answer GuardService::exempt(std::uint32_t uid, const std::string& password,
                                          std::uint32_t account, const std::string& name) {
  if (!good_) return Answer::Invalid;
  const Answer answer = checkAs(uid, password, Credential::Password);
  if (answer != Answer::Accepted) return answer;
  good_->exempt[account] = name;
  log_ << "kelvara-guard: " << printable(name) << " (uid " << account << ") is never counted" << std::endl;
  settingsChanged();
  return answer;
}

GuardService::Answer GuardService::limit(std::uint32_t uid, const std::string& password,
                                         std::uint32_t account) {
  if (!good_) return Answer::Invalid;
  const Answer answer = checkAs(uid, password, Credential::Password);
  if (answer != Answer::Accepted) return answer;
  if (good_->exempt.erase(account) != 0)
    log_ << "kelvara-guard: uid " << account << " is counted again" << std::endl;
  settingsChanged();
  return answer;
}

std::optional<std::uint32_t> GuardService::ask(std::uint32_t uid, const std::string& who) {
  const bool wasOpen = requests_.open();
  const auto id = requests_.ask(uid, who, timeOfDay_(), nowMs_());
  if (id && !wasOpen) {
    news_ = true;
    log_ << "kelvara-guard: " << printable(who) << " asks for more time" << std::endl;
  }
  return id;
}

GuardService::Today GuardService::today(std::uint32_t uid) const {
  return {count_.remainingSeconds(), paused(), good_ && good_->exempt.count(uid) != 0, requests_.latest().id,
          requests_.stateText()};
}

std::optional<std::string> GuardService::pair(std::uint32_t uid, const std::string& password,
                                              const std::string& name, Answer& answer) {
  answer = good_ && PairedPhones::isName(name) && good_->pairings.size() < PairedPhones::kMostPairings
               ? checkAs(uid, password, Credential::Password)
               : Answer::Invalid;
  if (answer != Answer::Accepted) return std::nullopt;
  auto token = phones_.pair(good_->pairings, name, good_->row.Today);
  log_ << "kelvara-guard: the parent paired a phone, " << printable(name) << std::endl;
  keepLedger();
  return token;
}

GuardService::Answer GuardService::pairings(std::uint32_t uid, const std::string& password,
                                            std::vector<Pairing>& listed) {
  const Answer answer = good_ ? checkAs(uid, password, Credential::Password) : Answer::Invalid;
  if (answer == Answer::Accepted) listed = good_->pairings;
  return answer;
}

GuardService::Answer GuardService::unpair(std::uint32_t uid, const std::string& password,
                                          const std::string& id) {
  if (!good_ || std::none_of(good_->pairings.begin(), good_->pairings.end(),
                             [&](const Pairing& pairing) { return pairing.id == id; }))
    return Answer::Invalid;
  const Answer answer = checkAs(uid, password, Credential::Password);
  if (answer != Answer::Accepted) return answer;
  std::erase_if(good_->pairings, [&](const Pairing& pairing) { return pairing.id == id; });
  log_ << "kelvara-guard: the parent ended the pairing " << printable(id) << std::endl;
  keepLedger();
  return answer;
}

GuardService::Answer GuardService::unpairToken(std::uint32_t uid, const std::string& token) {
  if (!good_ || !PairedPhones::isToken(token)) return Answer::Invalid;
  const Answer answer = checkAs(uid, token, Credential::PasswordOrPhone);
  if (answer != Answer::Accepted) return answer;
  const std::string id = PairedPhones::idOf(token);
  std::erase_if(good_->pairings, [&](const Pairing& pairing) { return pairing.id == id; });
  log_ << "kelvara-guard: the phone of pairing " << printable(id) << " ended its pairing" << std::endl;
  keepLedger();
  return answer;
}

bool GuardService::takeNews() {
  const bool news = news_;
  news_ = false;
  return news;
}

GuardOverview GuardService::overview() const {
  GuardOverview shown;
  if (good_) {
    shown.known = true;
    shown.day = good_->row.Today;
    shown.budgetSeconds = secondsOf(good_->row.Settime);
    for (const auto& [account, name] : good_->exempt)
      shown.exempt.push_back({account, printable(name)});
    const auto days = history_.latest(1);
    if (!days.empty() && days.front().day == good_->row.Today) shown.extraSeconds = days.front().extraSeconds;
  }
  shown.remainingSeconds = count_.remainingSeconds();
  shown.pause = pause_ == Pause::Day      ? GuardOverview::Pause::Day
                : pause_ == Pause::Window ? GuardOverview::Pause::Window
                                          : GuardOverview::Pause::None;
  const bool othersCount = othersCountedAtMs_ && nowMs_() - *othersCountedAtMs_ <= kProgramCountsWithinMs;
  shown.countedBy = paused()           ? GuardOverview::CountedBy::Paused
                    : counted_.empty() ? GuardOverview::CountedBy::Nobody
                    : othersCount      ? GuardOverview::CountedBy::GuardAndProgram
                                       : GuardOverview::CountedBy::Guard;
  for (const auto& session : counted_)
    shown.counted.push_back({printable(session.id), printable(session.user)});
  shown.plan = plan();
  const auto& request = requests_.latest();
  shown.request = {request.id, request.state, printable(request.who), request.at, request.givenMinutes};
  for (const auto& restoration : restorations_)
    shown.restorations.push_back(restoration.shown);
  return shown;
}

}  // namespace kelvara::guard
