#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::guard {

// The guard pipe's calls and answers, as frames (PipeFrames) whose first field names them. The
// program's calls: Check, CheckWait, Pause and Saved take the password, Saved the budget and the new
// password too; Resume, Today and Ask take nothing; Follow makes the connection one that hears
// Changed whenever the day changed otherwise than by its seconds. The parent's command's: Status
// takes nothing; Give the password (or a paired phone's token) and the minutes, in decimal;
// Refuse and PauseDay the password; History the count of days; Plan nothing; SetPlan the password,
// the minutes and the weekdays (dayList); Exempt and Limit the password and an account's name;
// SetPassword the current password and the new one. Each call gets one answer, in the order of the
// calls: a verdict as on the bus, Today's view, Asked with the request's id, Status with its text,
// History with its days (a line a day: the day, its budget, the seconds used, the restorations and
// the extra seconds, apart by a space), or Plan with the week's seven budgets in minutes.
// CheckWait is Check whose TooSoon names the seconds to wait in a field of its own; a program from
// before calls Check and reads verdicts of one field. The calls from History on came later: a guard
// from before drops the connection that makes one. A frame of a name or a number of fields
// other than these is no message.
class PipeMessage {
 public:
  enum class Call {
    Check,
    Pause,
    Resume,
    Saved,
    Today,
    Ask,
    Follow,
    Status,
    Give,
    Refuse,
    PauseDay,
    CheckWait,
    History,
    Plan,
    SetPlan,
    Exempt,
    Limit,
    SetPassword
  };
  struct Request {
    Call call = Call::Today;
    std::vector<std::string> arguments;  // as many as the call takes
  };

  enum class Verdict { Accepted, WrongPassword, TooSoon, Invalid };
  struct Today {
    std::uint32_t remainingSeconds = 0;
    bool paused = false;
    bool exempt = false;
    std::uint32_t requestId = 0;
    std::string requestState;
  };
  struct Day {
    std::string day;  // yyyy-mm-dd: no space, no line's end
    std::uint32_t budgetSeconds = 0;
    std::uint32_t usedSeconds = 0;
    std::uint32_t restorations = 0;
    std::uint32_t extraSeconds = 0;
    bool operator==(const Day&) const = default;
  };
  static constexpr std::size_t kWeekDays = 7;
  struct Reply {
    enum class Kind { Verdict, Today, Asked, Changed, Status, History, Plan };
    Kind kind = Kind::Verdict;
    Verdict verdict = Verdict::Invalid;  // Kind::Verdict
    std::uint32_t waitSeconds = 0;       // Verdict::TooSoon, in answer to CheckWait; 0: not said
    Today today;                         // Kind::Today
    std::uint32_t requestId = 0;         // Kind::Asked
    std::string status;                  // Kind::Status
    std::vector<Day> days;               // Kind::History, latest first
    std::vector<std::uint32_t> plan;     // Kind::Plan: kWeekDays budgets in minutes, Monday first
  };

  // A whole frame; empty when the arguments make no frame (too long, not text). An answer may be
  // up to PipeFrames::kMostAnswerPayload long, a call no longer than kMostPayload.
  static std::string frame(const Request& request);
  static std::string frame(const Reply& reply);
  // A frame's fields as a message; nothing when they are none.
  static std::optional<Request> request(const std::vector<std::string>& fields);
  static std::optional<Reply> reply(const std::vector<std::string>& fields);
  // A count as decimal digits, in its one spelling: no sign, no leading zero, no more than 32 bits.
  static std::optional<std::uint32_t> number(std::string_view text);
  // SetPlan's weekdays as one field, "1,6,7", and back: counts apart by commas; nothing when it is
  // not such a list. The guard says which numbers are weekdays.
  static std::string dayList(const std::vector<std::uint32_t>& days);
  static std::optional<std::vector<std::uint32_t>> days(std::string_view text);
};

}  // namespace kelvara::guard
