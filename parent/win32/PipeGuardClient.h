#pragma once

#include <windows.h>

#include "guard/wire/PipeMessage.h"
#include "platform/win32/PipeConnection.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace kelvara::parent {

// The running guard service, over its named pipe, as any user reaches it: the parent's command's
// calls, one connection for the command. The pipe's server must be the kelvara-guard service's
// process (as the service manager says), checked when the connection opens: a password goes to
// that connection only, never to a pipe that another process serves.
class PipeGuardClient {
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
  bool present();
  static bool guardServiceInstalled();
  // The answer, or nothing: said on err unless the guard refused (refusal() then names it:
  // WrongPassword, TooSoon, Invalid). An answer Accepted is a verdict.
  std::optional<guard::PipeMessage::Reply> call(const guard::PipeMessage::Request& request);
  const std::string& refusal() const { return refusal_; }
  // After a call that gave nothing: the refusal said on err, and the command's exit status (1 no
  // guard, 2 Invalid, with whenInvalid as the reason, or a call the pipe cannot carry, 3 a wrong
  // password or too soon after one).
  int failed(const char* whenInvalid) const;

 private:
  std::ostream& err_;
  std::wstring pipeName_;
  ExpectedServer expectedServer_;
  GuardInstalled installed_;
  platform::PipeConnection connection_;
  std::string refusal_;
  bool unsent_ = false;
};

}  // namespace kelvara::parent
