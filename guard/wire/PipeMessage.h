#pragma once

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
// Refuse and PauseDay the password. Each call gets one answer, in the order of the calls: a
// verdict as on the bus, Today's view, Asked with the request's id, or Status with its text.
// CheckWait is Check whose TooSoon names the seconds to wait in a field of its own; a program from
// before calls Check and reads verdicts of one field. A frame of a name or a number of fields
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
    CheckWait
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
  struct Reply {
    enum class Kind { Verdict, Today, Asked, Changed, Status };
    Kind kind = Kind::Verdict;
    Verdict verdict = Verdict::Invalid;  // Kind::Verdict
    std::uint32_t waitSeconds = 0;       // Verdict::TooSoon, in answer to CheckWait; 0: not said
    Today today;                         // Kind::Today
    std::uint32_t requestId = 0;         // Kind::Asked
    std::string status;                  // Kind::Status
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
};

}  // namespace kelvara::guard
