/*
 * Reads the session manager's list into plain entries and maps them to users' sessions. sessions
 * makes the WTS calls, while mapped makes none and takes the account lookup as a parameter. A
 * failed listing gives nothing, which is not the same as an empty list.
 */
#include "guard/win32/WtsSessionSource.h"

#include "guard/win32/WindowsAccounts.h"
#include "platform/win32/WideText.h"

namespace kelvara::guard {

namespace {

// A failed query reads as empty text; for the user name, that makes mapped drop the session.
std::wstring sessionText(DWORD id, WTS_INFO_CLASS what) {
  wchar_t* text = nullptr;
  DWORD bytes = 0;
  if (!::WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, id, what, &text, &bytes) || text == nullptr)
    return L"";
  std::wstring value(text);
  ::WTSFreeMemory(text);
  return value;
}

}  // namespace

std::optional<std::vector<UserSession>> WtsSessionSource::sessions() {
  WTS_SESSION_INFOW* listed = nullptr;
  DWORD count = 0;
  if (!::WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &listed, &count)) return std::nullopt;
  std::vector<Entry> entries;
  for (DWORD i = 0; i < count; ++i)
    entries.push_back({listed[i].SessionId, listed[i].State, sessionText(listed[i].SessionId, WTSDomainName),
                       sessionText(listed[i].SessionId, WTSUserName)});
  ::WTSFreeMemory(listed);
  return mapped(entries, [](const std::wstring& name) { return WindowsAccounts::idOfName(name); });
}

std::vector<UserSession> WtsSessionSource::mapped(const std::vector<Entry>& entries,
                                                  const AccountIdOf& accountIdOf) {
  std::vector<UserSession> sessions;
  for (const auto& entry : entries) {
    if (entry.id == 0 || entry.user.empty()) continue;
    const std::wstring name = entry.domain.empty() ? entry.user : entry.domain + L"\\" + entry.user;
    const auto account = accountIdOf(name);
    if (!account) continue;
    // A disconnected session stays in the list, marked inactive. main.cpp turns the decimal id
    // back into a number to log the session off.
    sessions.push_back(
        {std::to_string(entry.id), platform::toUtf8(entry.user), *account, entry.state == WTSActive});
  }
  return sessions;
}

}  // namespace kelvara::guard
