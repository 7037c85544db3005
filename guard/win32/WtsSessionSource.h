#pragma once

#include "guard/win32/SessionSource.h"

#include <windows.h>

#include <wtsapi32.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::guard {

// The sessions of Windows' own session manager (WTSEnumerateSessionsW, WTSQuerySessionInformationW):
// a user's session counts while the system says it is the active one on its console or remote
// connection (a locked session is still active, as logind's is); a disconnected one (the user
// switched away) does not; session 0 (services) and sessions with no user (the logon screen) are
// nobody's.
class WtsSessionSource : public SessionSource {
 public:
  // One session as WTS reports it.
  struct Entry {
    DWORD id = 0;
    WTS_CONNECTSTATE_CLASS state = WTSDown;
    std::wstring domain;
    std::wstring user;
  };
  using AccountIdOf = std::function<std::optional<std::uint32_t>(const std::wstring& domainAndUser)>;

  std::optional<std::vector<UserSession>> sessions() override;

  // The guard's sessions of what WTS reported; an account the system does not know is nobody's.
  static std::vector<UserSession> mapped(const std::vector<Entry>& entries, const AccountIdOf& accountIdOf);
};

}  // namespace kelvara::guard
