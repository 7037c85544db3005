#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::web {

// The day as the guard's Overview gives it: its own fields, never its status's wording. The
// words are the guard's names for a state, which a newer guard keeps.
struct GuardOverview {
  struct Session {
    std::string id;
    std::string user;
  };
  struct Account {
    std::uint32_t uid = 0;
    std::string name;
  };
  struct Request {
    std::uint32_t id = 0;        // 0: none yet
    std::string state = "none";  // "none", "open", "given", "refused"
    std::string from;
    std::string at;
    std::uint32_t minutes = 0;  // given
  };
  struct Restoration {
    std::string kind;
    std::string detail;
    std::string firstAt;
    std::string lastAt;
    std::uint32_t times = 1;
  };

  std::string day;  // yyyy-mm-dd; empty while the guard does not know the day
  std::uint32_t budgetSeconds = 0;
  std::uint32_t remainingSeconds = 0;
  std::string pause = "none";  // "none", "window" (the program's), "day" (until resumed or the day ends)
  std::string countedBy = "nobody";  // "paused", "nobody", "guard", "guard and program"
  std::vector<Session> countedSessions;
  std::vector<Account> exempt;
  std::uint32_t extraSeconds = 0;
  std::vector<std::uint32_t> plan;  // minutes, Monday first
  Request request;
  std::vector<Restoration> restorations;  // the latest first
};

// One day of the guard's history.
struct GuardDay {
  std::string day;  // yyyy-mm-dd
  std::uint32_t budgetSeconds = 0;
  std::uint32_t usedSeconds = 0;
  std::uint32_t restorations = 0;
  std::uint32_t extraSeconds = 0;
};

// Unsupported: the guard has no such call (an older guard).
enum class GuardAnswer { Done, WrongPassword, TooSoon, Invalid, Unreachable, Unsupported };

// The guard as the page needs it. Every change takes the phone's token where the parent's
// command takes the password: the guard, not the page, decides what a token may do.
class GuardApi {
 public:
  virtual ~GuardApi() = default;
  virtual GuardAnswer check(const std::string& token) = 0;
  virtual std::optional<GuardOverview> overview() = 0;
  virtual std::optional<std::vector<GuardDay>> history(std::uint32_t days) = 0;
  virtual GuardAnswer give(const std::string& token, std::uint32_t minutes) = 0;
  virtual GuardAnswer refuse(const std::string& token) = 0;
  virtual GuardAnswer pauseDay(const std::string& token) = 0;
  virtual GuardAnswer resume() = 0;
  virtual GuardAnswer setPlan(const std::string& token, std::uint32_t minutes,
                              const std::vector<std::uint32_t>& weekdays) = 0;
  // Ends the pairing whose token this is, the token its own credential: a phone can end its own
  // pairing and no other.
  virtual GuardAnswer unpairToken(const std::string& token) = 0;
};

}  // namespace kelvara::web
