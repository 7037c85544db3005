/*
 * Gathers owners and access lists for ServiceFolderRule and judges nothing itself. rights goes
 * from the programs to their folder and then up the path, and has read take one object at a time.
 * What Windows hands out is turned into text and plain values before its memory is freed, so a
 * result holds no pointer into a descriptor.
 */
#include "guard/win32/Win32ServiceFolder.h"

#include "platform/win32/WideText.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

namespace kelvara::guard {

namespace {

std::string sidText(PSID sid) {
  if (sid == nullptr) return "";
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return "";
  std::string converted = platform::toUtf8(text);
  ::LocalFree(text);
  return converted;
}

}  // namespace

// A failed query still gives an entry, with read set to false, so the object does not drop out of
// the list.
ObjectRights Win32ServiceFolder::read(const std::wstring& path, ObjectRights::Kind kind) {
  ObjectRights rights;
  rights.kind = kind;
  rights.path = platform::toUtf8(path);
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
    rights.read = false;
    return rights;
  }
  rights.owner = sidText(owner);
  // No DACL at all lets everyone in, while a DACL without entries lets nobody in; both leave the
  // list empty, and this flag tells them apart.
  rights.hasDacl = dacl != nullptr;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) continue;
    const auto* header = static_cast<ACE_HEADER*>(ace);
    // Only the plain entries: object and callback entries do not appear on files.
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
      const auto* entry = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      AccessEntry read;
      read.sid = sidText(const_cast<DWORD*>(&entry->SidStart));
      read.mask = entry->Mask;
      read.allow = header->AceType == ACCESS_ALLOWED_ACE_TYPE;
      read.inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
      rights.dacl.push_back(read);
    }
  }
  ::LocalFree(descriptor);
  return rights;
}

std::string Win32ServiceFolder::ownAccount() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
  // The SID that User.Sid points to lies in this same buffer, behind the structure, so room for
  // the longest SID makes one call enough.
  alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  std::string sid;
  if (::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size))
    sid = sidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
  ::CloseHandle(token);
  return sid;
}

std::vector<ObjectRights> Win32ServiceFolder::rights(const std::wstring& folder,
                                                     const std::vector<std::wstring>& programs) {
  std::vector<ObjectRights> found;
  for (const std::wstring& program : programs)
    found.push_back(read(folder + L"\\" + program, ObjectRights::Kind::Program));
  found.push_back(read(folder, ObjectRights::Kind::Folder));
  // "C:\Program Files\Kelvara": "C:\Program Files", then "C:\".
  for (std::wstring above = folder; above.size() > 3;) {
    const auto cut = above.find_last_of(L"\\/");
    if (cut == std::wstring::npos) break;
    above = above.substr(0, cut);
    // Cutting "C:\Program Files" leaves "C:", which means the drive's current folder; the
    // backslash makes it the root, and its three characters end the loop.
    if (above.size() == 2 && above[1] == L':') above += L'\\';
    found.push_back(read(above, ObjectRights::Kind::Above));
  }
  return found;
}

}  // namespace kelvara::guard
