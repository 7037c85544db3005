#pragma once

#include <windows.h>

#include "guard/wire/PipeMessage.h"
#include "parent/GuardLink.h"
#include "platform/win32/PipeConnection.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::parent {

// The running guard service, over its named pipe, as any user reaches it: the parent's command's
// calls, one connection for the command. The pipe's server must be the kelvara-guard service's
// process (as the service manager says), checked when the connection opens: a password goes to
// that connection only, never to a pipe that another process serves.
class PipeGuardClient : public GuardLink {
 public:
  using ExpectedServer = std::function<std::optional<DWORD>()>;
  // Whether a guard is there to wait for (its service is installed): nothing to wait for else.
  using GuardInstalled = std::function<bool()>;
  // A guard that restarts is back within this: its service is started again a second after it
  // ends.
  static constexpr ULONGLONG kRestartGapMs = 5000;
  static constexpr DWORD kTryEveryMs = 250;

  explicit PipeGuardClient(std::ostream& err);
  PipeGuardClient(std::ostream& err, std::wstring pipeName, ExpectedServer expectedServer,
                  GuardInstalled installed = {});

  // Whether the guard service answers the pipe, said on err when not: asked before a password is,
  // so that nobody types one for nothing. An installed guard that does not answer yet, or whose
  // name another process serves, is tried again over a restart's gap.
  bool present() override;
  static bool guardServiceInstalled();

  std::optional<std::string> status() override;
  std::optional<std::vector<guard::DayRecord>> history(unsigned days) override;
  std::optional<std::vector<unsigned>> plan() override;
  std::optional<GuardToday> today() override;
  bool give(const std::string& password, unsigned minutes) override;
  bool refuse(const std::string& password) override;
  bool setPlan(const std::string& password, unsigned minutes, const std::vector<unsigned>& weekdays) override;
  bool setExempt(const std::string& password, const std::string& user, bool exempt) override;
  bool pauseDay(const std::string& password) override;
  bool setPassword(const std::string& current, const std::string& next) override;
  bool resume() override;

  // The answer, or nothing: said on err unless the guard refused (refusal() then names it:
  // WrongPassword, TooSoon, Invalid). An answer Accepted is a verdict.
  std::optional<guard::PipeMessage::Reply> call(const guard::PipeMessage::Request& request);
  const std::string& refusal() const { return refusal_; }
  // After a call that gave nothing: the refusal said on err, and the command's exit status (1 no
  // guard, 2 Invalid, with whenInvalid as the reason, or a call the pipe cannot carry, 3 a wrong
  // password or too soon after one).
  int failed(const char* whenInvalid) const override;

 private:
  std::ostream& err_;
  std::wstring pipeName_;
  ExpectedServer expectedServer_;
  GuardInstalled installed_;
  platform::PipeConnection connection_;
  std::string refusal_;
  bool unsent_ = false;

  // The call's answer when it is of the kind asked, said on err when it is another.
  std::optional<guard::PipeMessage::Reply> answer(const guard::PipeMessage::Request& request,
                                                  guard::PipeMessage::Reply::Kind kind);
  // A call that changes the day: whether the guard took it.
  bool accepted(const guard::PipeMessage::Request& request);
};

}  // namespace kelvara::parent
