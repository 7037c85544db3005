#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kelvara::guard {

// The guard's core keys accounts by a uint32, as Linux's uid: on Windows it is the account's
// relative identifier, the last sub-authority of its SID (1001 for the first user of a machine).
// Local accounts are what a family's machine has; a domain account's RID is its domain's.
class WindowsAccounts {
 public:
  // "MACHINE\\user" or "user", as LookupAccountNameW takes it; nothing for no user account.
  // found, when given, takes the account's name as the system spells it ("user").
  static std::optional<std::uint32_t> idOfName(const std::wstring& domainAndUser,
                                               std::wstring* found = nullptr);
  // A token's user (TokenUser).
  static std::optional<std::uint32_t> idOfToken(HANDLE token);
  // The account a process runs as, from its primary token.
  static std::optional<std::uint32_t> idOfProcess(DWORD processId);
  static std::optional<std::uint32_t> idOfSid(PSID sid);
  // The local account of that id, as "user"; "account N" when the machine has none.
  static std::wstring nameOf(std::uint32_t id);
};

}  // namespace kelvara::guard
