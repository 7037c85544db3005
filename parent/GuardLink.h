#pragma once

#include "guard/GuardHistory.h"
#include "parent/GuardToday.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::parent {

// A password asked with this prompt, not echoed; nothing when the input ended.
using AskPassword = std::function<std::optional<std::string>(const char* prompt)>;

// The parent's command's calls to the running guard, whatever carries them: the system bus on
// Linux (GuardClient), the guard service's pipe on Windows (PipeGuardClient). The commands are
// written once over it. A call that gives nothing (or false) said why on the client's err, unless
// the guard refused it: failed() then says the refusal and gives the command's exit status.
class GuardLink {
 public:
  virtual ~GuardLink() = default;

  // Whether the guard answers, said on err when not: asked before a password is, so that nobody
  // types one for nothing.
  virtual bool present() = 0;
  // What anyone may read: the status's text, the latest days (latest first), the week's budgets
  // in minutes (Monday first), today as the caller's account has it.
  virtual std::optional<std::string> status() = 0;
  virtual std::optional<std::vector<guard::DayRecord>> history(unsigned days) = 0;
  virtual std::optional<std::vector<unsigned>> plan() = 0;
  virtual std::optional<GuardToday> today() = 0;
  // With the parent password (or, where the guard takes one, a paired phone's token).
  virtual bool give(const std::string& password, unsigned minutes) = 0;
  virtual bool refuse(const std::string& password) = 0;
  // weekdays: ISO numbers, 1 = Monday.
  virtual bool setPlan(const std::string& password, unsigned minutes,
                       const std::vector<unsigned>& weekdays) = 0;
  virtual bool setExempt(const std::string& password, const std::string& user, bool exempt) = 0;
  virtual bool pauseDay(const std::string& password) = 0;
  virtual bool setPassword(const std::string& current, const std::string& next) = 0;
  // Anyone's.
  virtual bool resume() = 0;
  // After a call that gave nothing: 1 no guard, 2 Invalid (whenInvalid said as the reason) or a
  // call that could not be sent, 3 a wrong password or one too soon after it.
  virtual int failed(const char* whenInvalid) const = 0;
};

// The parent password for a command that changes the day; nothing, said on err, when none came.
std::optional<std::string> askParentPassword(const AskPassword& ask, std::ostream& err);

}  // namespace kelvara::parent
