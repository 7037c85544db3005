#pragma once

#include "guard/ConditionReport.h"
#include "guard/GuardCount.h"
#include "guard/GuardHistory.h"
#include "guard/GuardLedger.h"
#include "guard/GuardOverview.h"
#include "guard/GuardStore.h"
#include "guard/GuessBackoff.h"
#include "guard/KeptZoneCalendar.h"
#include "guard/LogSummary.h"
#include "guard/MoreTimeRequests.h"
#include "guard/PairedPhones.h"
#include "guard/UserSession.h"
#include "guard/WeekPlan.h"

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

  // What one second decided.
  struct Verdict {
    bool powerOff = false;
    // The counted sessions to end instead: the time is up while an exempt account has a session,
    // and the machine is not powered off under that account.
    std::vector<UserSession> endSessions;
  };

  // The day as the caller's program is to show it.
  struct Today {
    int remainingSeconds = 0;
    bool paused = false;
    bool exempt = false;  // the caller's own account is never counted
    std::uint32_t requestId = 0;
    std::string requestState;  // MoreTimeRequests::stateText()
  };

  GuardService(GuardStore& store, GuardLedger& ledger, const PasswordHash& passwordHash,
               const platform::Crypto& crypto, const platform::Calendar& calendar, GuardTimings timings,
               std::function<std::int64_t()> nowMs, std::function<std::string()> timeOfDay,
               std::ostream& log);

  void start();
  // One second, with every user session logind knows.
  Verdict tick(std::int64_t nowMs, const std::vector<UserSession>& sessions);

  // uid: the caller's account, as the bus vouches for it.
  Answer check(std::uint32_t uid, const std::string& password);
  // The window's pause: it ends when the window resumes, or goes away (resumeWindowPause).
  Answer pause(std::uint32_t uid, const std::string& password);
  // The parent's command's: it lasts until anyone resumes, or the day ends.
  Answer pauseDay(std::uint32_t uid, const std::string& password);
  // Anyone may resume; why goes to the log.
  void resume(const std::string& why);
  void resumeWindowPause(const std::string& why);
  // The window's save: settime is the budget (MMM:00) for every day of the week and a restart of
  // today; newPassword empty when unchanged.
  Answer saved(std::uint32_t uid, const std::string& password, const std::string& settime,
               const std::string& newPassword);
  // A new parent password, with the one it replaces; the day goes on as it is.
  Answer password(std::uint32_t uid, const std::string& current, const std::string& newPassword);
  // Extra time for today, on top of what is left; it answers an open request.
  Answer give(std::uint32_t uid, const std::string& password, int minutes);
  Answer refuse(std::uint32_t uid, const std::string& password);
  // weekdays: 1 = Monday ... 7. Today among them moves what is left by the change of its budget.
  Answer setPlan(std::uint32_t uid, const std::string& password, int minutes,
                 const std::vector<int>& weekdays);
  const WeekPlan& plan() const;
  // account: the uid of the login name the system gave for name.
  Answer exempt(std::uint32_t uid, const std::string& password, std::uint32_t account,
                const std::string& name);
  Answer limit(std::uint32_t uid, const std::string& password, std::uint32_t account);
  // Any account may ask for more time; nothing when it asked too soon again.
  std::optional<std::uint32_t> ask(std::uint32_t uid, const std::string& who);
  Today today(std::uint32_t uid) const;
  // A new phone's token, shown once; answer says why there is none.
  std::optional<std::string> pair(std::uint32_t uid, const std::string& password, const std::string& name,
                                  Answer& answer);
  Answer pairings(std::uint32_t uid, const std::string& password, std::vector<Pairing>& listed);
  Answer unpair(std::uint32_t uid, const std::string& password, const std::string& id);
  // A phone ends its own pairing: its token is the one word taken, for that pairing alone.
  Answer unpairToken(std::uint32_t uid, const std::string& token);
  // The day as anyone may read it; status() is its text.
  GuardOverview overview() const;
  std::string status() const { return overview().statusText(); }
  // The latest days first.
  std::vector<DayRecord> history(std::size_t days) const { return history_.latest(days); }
  // Before the guard ends: what it holds goes to the ledger now.
  void stop();
  // Something that the programs show changed otherwise than by the count's own seconds.
  bool takeNews();

  bool paused() const { return pause_ != Pause::None; }
  // After an answer TooSoon: how long that caller's next try must wait, in seconds rounded up.
  int waitSeconds() const { return static_cast<int>((waitMs_ + 999) / 1000); }
  // The guard's own clock, as its count reads it.
  std::int64_t nowMs() const { return nowMs_(); }

 private:
  struct Change {
    std::string kind;  // what changed, one word the same each time it changes again ("budget")
    std::string detail;
  };
  bool know(const StoreReading& reading);
  std::vector<Change> examine(const StoreReading& reading, std::int64_t nowMs, std::optional<int>& stored);
  void holdZone();
  void rollDay();
  void putBackAfterGrace(const std::string& kind, const std::string& what, std::int64_t nowMs);
  bool writeWholeRow();
  LoadedSettings ledgerRow() const;
  void keepLedger();
  void restored(const std::string& kind, const std::string& detail);
  void afterTheSecond(std::int64_t nowMs, const GuardCount::Step& step);
  Verdict verdict(const GuardCount::Step& step);
  enum class Credential { Password, PasswordOrPhone };
  Answer checkAs(std::uint32_t uid, const std::string& password, Credential taken);
  void keepGuesses();
  void raiseTo(int seconds);
  void settingsChanged();
  int todaysWeekday() const;

  GuardStore& store_;
  GuardLedger& ledger_;
  const PasswordHash& passwordHash_;
  const platform::Crypto& crypto_;
  // The machine's calendar, in the zone the ledger keeps.
  KeptZoneCalendar calendar_;
  GuardTimings timings_;
  std::function<std::int64_t()> nowMs_;
  std::function<std::string()> timeOfDay_;
  std::ostream& log_;
  ConditionReport clockReport_;
  GuardCount count_;
  GuessBackoff backoff_;  // by account, by pairing, and by account for the tokens of no pairing
  LogSummary guessLog_;
  std::int64_t waitMs_ = 0;  // the latest TooSoon's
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
  // With no ledger yet: since when the store has been busy.
  std::optional<std::int64_t> busySinceMs_;
  enum class Pause { None, Window, Day };
  Pause pause_ = Pause::None;
  bool news_ = false;
  // A raise of the guard's own (extra time, a plan) is not undone by the program's writes in the
  // moment before it hears of it.
  std::optional<std::int64_t> raisedAtMs_;
  MoreTimeRequests requests_;
  PairedPhones phones_;
  std::vector<UserSession> counted_;
  bool exemptSessionOpen_ = false;
  struct Restoration {
    GuardOverview::Restoration shown;
    std::int64_t lastMs = 0;
  };
  std::deque<Restoration> restorations_;
};

}  // namespace guard
}  // namespace kelvara
