#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::web {

// What the guard says of the day, as its Today() gives it to the page's account.
struct GuardToday {
  std::uint32_t remainingSeconds = 0;
  bool paused = false;
  std::uint32_t requestId = 0;
  std::string requestState;  // "", "open", "given N", "refused"
};

// One day of the guard's history.
struct GuardDay {
  std::string day;  // yyyy-mm-dd
  std::uint32_t budgetSeconds = 0;
  std::uint32_t usedSeconds = 0;
  std::uint32_t restorations = 0;
  std::uint32_t extraSeconds = 0;
};

enum class GuardAnswer { Done, WrongPassword, TooSoon, Invalid, Unreachable };

// The guard as the page needs it. Every change takes the phone's token where the parent's
// command takes the password: the guard, not the page, decides what a token may do.
class GuardApi {
 public:
  virtual ~GuardApi() = default;
  virtual GuardAnswer check(const std::string& token) = 0;
  virtual std::optional<GuardToday> today() = 0;
  virtual std::optional<std::string> status() = 0;
  virtual std::optional<std::vector<std::uint32_t>> plan() = 0;
  virtual std::optional<std::vector<GuardDay>> history(std::uint32_t days) = 0;
  virtual GuardAnswer give(const std::string& token, std::uint32_t minutes) = 0;
  virtual GuardAnswer refuse(const std::string& token) = 0;
  virtual GuardAnswer pauseDay(const std::string& token) = 0;
  virtual GuardAnswer resume() = 0;
  virtual GuardAnswer setPlan(const std::string& token, std::uint32_t minutes,
                              const std::vector<std::uint32_t>& weekdays) = 0;
};

}  // namespace kelvara::web
