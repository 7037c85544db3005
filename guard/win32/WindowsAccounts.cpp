/*
 * Turns names, tokens and processes into account ids, and an id back into a name. The ways in end
 * at idOfSid, which takes the last number of a SID; nameOf goes the other way and puts that number
 * behind the machine's own SID. As an id holds no domain, the way back looks among local accounts.
 * A failed lookup gives nothing, or a substitute name from nameOf, and no error code.
 */
#include "guard/win32/WindowsAccounts.h"

#include <ntsecapi.h>

#include <memory>
#include <vector>

namespace kelvara::guard {

namespace {

// The machine's own accounts' SID prefix (S-1-5-21-a-b-c), as its security policy has it.
std::vector<BYTE> machineDomainSid() {
  LSA_OBJECT_ATTRIBUTES attributes{};
  LSA_HANDLE policy = nullptr;
  if (::LsaOpenPolicy(nullptr, &attributes, POLICY_VIEW_LOCAL_INFORMATION, &policy) != 0) return {};
  POLICY_ACCOUNT_DOMAIN_INFO* info = nullptr;
  std::vector<BYTE> sid;
  if (::LsaQueryInformationPolicy(policy, PolicyAccountDomainInformation, reinterpret_cast<void**>(&info)) ==
          0 &&
      info != nullptr && info->DomainSid != nullptr && ::IsValidSid(info->DomainSid)) {
    // Copied, since LsaFreeMemory takes the SID away with the rest of info.
    const auto* bytes = static_cast<const BYTE*>(info->DomainSid);
    sid.assign(bytes, bytes + ::GetLengthSid(info->DomainSid));
  }
  if (info != nullptr) ::LsaFreeMemory(info);
  ::LsaClose(policy);
  return sid;
}

// Empty for a SID that is unknown or belongs to a group or another kind that is not a user.
std::wstring accountName(PSID sid) {
  wchar_t name[256];
  wchar_t domain[256];
  DWORD nameSize = 256;
  DWORD domainSize = 256;
  SID_NAME_USE use = SidTypeUnknown;
  if (!::LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use) || use != SidTypeUser)
    return {};
  return name;
}

}  // namespace

// S-1-5-21-a-b-c-1001 has five sub-authorities, 21 being the first, so index 4 gives 1001.
std::optional<std::uint32_t> WindowsAccounts::idOfSid(PSID sid) {
  if (sid == nullptr || !::IsValidSid(sid)) return std::nullopt;
  const UCHAR count = *::GetSidSubAuthorityCount(sid);
  if (count == 0) return std::nullopt;
  return static_cast<std::uint32_t>(*::GetSidSubAuthority(sid, count - 1u));
}

std::optional<std::uint32_t> WindowsAccounts::idOfName(const std::wstring& domainAndUser,
                                                       std::wstring* found) {
  if (domainAndUser.empty()) return std::nullopt;
  // The first call has no buffers and is there for the sizes; a SID size still 0 means the name
  // led to no account.
  DWORD sidSize = 0;
  DWORD domainSize = 0;
  SID_NAME_USE use = SidTypeUnknown;
  ::LookupAccountNameW(nullptr, domainAndUser.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
  if (sidSize == 0) return std::nullopt;
  std::vector<BYTE> sid(sidSize);
  std::vector<wchar_t> domain(domainSize + 1);
  if (!::LookupAccountNameW(nullptr, domainAndUser.c_str(), sid.data(), &sidSize, domain.data(), &domainSize,
                            &use) ||
      use != SidTypeUser)
    return std::nullopt;
  // Written once the account is known to be a user, so a refused name leaves the caller's string
  // as it was.
  if (found != nullptr) *found = accountName(sid.data());
  return idOfSid(sid.data());
}

std::optional<std::uint32_t> WindowsAccounts::idOfToken(HANDLE token) {
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size < sizeof(TOKEN_USER)) return std::nullopt;
  std::vector<BYTE> buffer(size);
  if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return std::nullopt;
  return idOfSid(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid);
}

std::optional<std::uint32_t> WindowsAccounts::idOfProcess(DWORD processId) {
  // The limited right is enough to open the token and is granted for more processes than the full
  // query right.
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return std::nullopt;
  HANDLE token = nullptr;
  std::optional<std::uint32_t> id;
  if (::OpenProcessToken(process, TOKEN_QUERY, &token)) {
    id = idOfToken(token);
    ::CloseHandle(token);
  }
  ::CloseHandle(process);
  return id;
}

std::wstring WindowsAccounts::nameOf(std::uint32_t id) {
  std::vector<BYTE> domain = machineDomainSid();
  std::wstring name;
  if (!domain.empty()) {
    const PSID domainSid = domain.data();
    const UCHAR count = *::GetSidSubAuthorityCount(domainSid);
    // The domain's SID with one sub-authority more: the account's.
    std::vector<BYTE> sid(::GetSidLengthRequired(static_cast<UCHAR>(count + 1)));
    // A SID holds at most 15 sub-authorities, so one must be free. For id 1001, the four of
    // S-1-5-21-a-b-c go to indexes 0 to 3 and 1001 to index 4.
    if (count < SID_MAX_SUB_AUTHORITIES &&
        ::InitializeSid(sid.data(), ::GetSidIdentifierAuthority(domainSid), static_cast<BYTE>(count + 1))) {
      for (UCHAR i = 0; i < count; ++i)
        *::GetSidSubAuthority(sid.data(), i) = *::GetSidSubAuthority(domainSid, i);
      *::GetSidSubAuthority(sid.data(), count) = id;
      name = accountName(sid.data());
    }
  }
  return name.empty() ? L"account " + std::to_wstring(id) : name;
}

}  // namespace kelvara::guard
