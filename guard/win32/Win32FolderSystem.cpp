/*
 * Carries out the guard's folder work through Win32 handles: looking at a name's owner, kind and
 * rights, listing, making, renaming and deleting. Construction first turns on the backup and
 * restore privileges for the process, which the later opens count on. Most operations open the
 * name itself through one helper and act on that handle, so that check and action concern the same
 * object. Failures leave their Windows code in one shared field, which the error text is built
 * from, so it has to be asked for before the next operation.
 */
#include "guard/win32/Win32FolderSystem.h"

#include "platform/win32/SystemErrorText.h"
#include "platform/win32/WideText.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace kelvara::guard {

namespace {

// A folder of the guard's holds a few names: listing stops well past that.
constexpr std::size_t kMostListed = 4096;

// Closes its handle at the end of the scope, which lets the methods below return early at any
// step. It cannot be copied, as two owners would close the same handle twice.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) ::CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  // CreateFileW reports failure as INVALID_HANDLE_VALUE, other Win32 calls as null; both count as
  // no handle.
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Backup semantics are also what lets CreateFileW open a folder at all. Sharing everything,
// deletion included, keeps this handle from blocking other programs' opens. On failure the caller
// has to read GetLastError before any other call changes it.
HANDLE openItself(const std::string& path, DWORD access) {
  return ::CreateFileW(platform::toWide(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Gives the SID in its "S-1-..." form, or "?" when there is none or it cannot be converted, so a
// caller comparing accounts finds no match. The text is allocated by Windows and has to go back
// through LocalFree.
std::string sidText(PSID sid) {
  wchar_t* text = nullptr;
  if (sid == nullptr || !::ConvertSidToStringSidW(sid, &text)) return "?";
  const std::string result = platform::toUtf8(text);
  ::LocalFree(text);
  return result;
}

// Lists the entries in the order the DACL holds them. The caller has to rule out a null DACL
// first, since its count is read at once.
std::vector<AccessEntry> entriesOf(PACL dacl) {
  std::vector<AccessEntry> entries;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) continue;
    const auto* header = static_cast<ACE_HEADER*>(ace);
    AccessEntry entry;
    entry.inheritOnly = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
    entry.toFiles = (header->AceFlags & OBJECT_INHERIT_ACE) != 0;
    entry.toFolders = (header->AceFlags & CONTAINER_INHERIT_ACE) != 0;
    // Allowed and denied entries share one layout, header, mask, then SID, so one cast serves both
    // and only the type tells them apart.
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_DENIED_ACE_TYPE) {
      const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      entry.sid = sidText(const_cast<DWORD*>(&allowed->SidStart));
      entry.mask = allowed->Mask;
      entry.allow = header->AceType == ACCESS_ALLOWED_ACE_TYPE;
    } else {
      // A kind of entry the guard does not read (a callback's, an object's) might allow anything.
      entry.sid = "unknown entry type " + std::to_string(header->AceType);
      entry.mask = 0xffffffff;
    }
    entries.push_back(entry);
  }
  return entries;
}

// A folder a child made may leave SYSTEM out of its DACL: the backup and restore privileges
// (SYSTEM's and the Administrators', off until asked for) let the guard's handles, opened with
// backup semantics, read it and move it aside whatever its DACL says.
void enableBackupPrivileges() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
  // Each privilege is adjusted by itself, so an account that lacks one can still get the other. A
  // failure is not reported; opens then simply go by the DACL.
  for (const wchar_t* name : {SE_BACKUP_NAME, SE_RESTORE_NAME}) {
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (::LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid))
      ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  }
  ::CloseHandle(token);
}

}  // namespace

Win32FolderSystem::Win32FolderSystem() {
  enableBackupPrivileges();
}

// Tells a missing name from one that exists but cannot be examined. Any failure after the open
// returns Unreadable, because that kind is set beforehand and replaced only once owner and rights
// have been read.
NameFacts Win32FolderSystem::facts(const std::string& path) const {
  NameFacts facts;
  const Handle handle(openItself(path, READ_CONTROL | FILE_READ_ATTRIBUTES));
  if (!handle.valid()) {
    error_ = ::GetLastError();
    facts.kind = error_ == ERROR_FILE_NOT_FOUND || error_ == ERROR_PATH_NOT_FOUND
                     ? NameFacts::Kind::Missing
                     : NameFacts::Kind::Unreadable;
    return facts;
  }
  facts.kind = NameFacts::Kind::Unreadable;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle.get(), &information)) {
    error_ = ::GetLastError();
    return facts;
  }
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // GetSecurityInfo returns its error code instead of leaving it to GetLastError. Owner and DACL
  // point into the descriptor, so both are turned into copies before it is freed.
  error_ =
      ::GetSecurityInfo(handle.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner, nullptr, &dacl, nullptr, &descriptor);
  if (error_ != ERROR_SUCCESS) return facts;
  facts.owner = sidText(owner);
  // A null DACL grants everyone full access, while an empty one grants nobody any. Both would give
  // an empty list of entries, so this flag keeps them apart.
  facts.noAccessList = dacl == nullptr;
  if (dacl != nullptr) facts.access = entriesOf(dacl);
  ::LocalFree(descriptor);
  facts.links = information.nNumberOfLinks;
  // Reparse point is tested first: a junction carries the directory attribute too and would
  // otherwise pass for a plain folder.
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    facts.kind = NameFacts::Kind::ReparsePoint;
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    facts.kind = NameFacts::Kind::Folder;
  } else {
    facts.kind = NameFacts::Kind::File;
  }
  return facts;
}

// Returns nullopt on failure, which differs from an empty list for an empty folder. A reparse
// point is refused, so what a junction leads to is not listed as this folder's content.
std::optional<std::vector<std::string>> Win32FolderSystem::names(const std::string& folder) const {
  const Handle handle(openItself(folder, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!handle.valid() || !::GetFileInformationByHandle(handle.get(), &information)) {
    error_ = ::GetLastError();
    return std::nullopt;
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    // No call has failed here, so the code is set by hand for the error text.
    error_ = ERROR_DIRECTORY;
    return std::nullopt;
  }
  std::vector<std::string> names;
  alignas(8) unsigned char buffer[16 * 1024];
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  // The limit is checked between buffers, not between names, so the result can run somewhat past
  // 4096. A longer listing is cut there and still returned as a success.
  while (names.size() <= kMostListed) {
    if (!::GetFileInformationByHandleEx(handle.get(), kind, buffer, sizeof buffer)) {
      error_ = ::GetLastError();
      if (error_ == ERROR_NO_MORE_FILES) break;
      return std::nullopt;
    }
    // The first call starts the listing from the beginning; the following ones have to use the
    // plain class, or the same first entries would come back each time.
    kind = FileIdBothDirectoryInfo;
    for (std::size_t offset = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + offset);
      // The name is not null-terminated and its length is in bytes: 10 bytes are 5 wide
      // characters.
      const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") names.push_back(platform::toUtf8(name));
      if (entry->NextEntryOffset == 0) break;
      offset += entry->NextEntryOffset;
    }
  }
  return names;
}

// The rights are given in the creating call itself, so the folder does not exist for a moment with
// inherited ones.
bool Win32FolderSystem::makeFolder(const std::string& path, FolderUse use) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
          use == FolderUse::Ledger ? kLedgerFolderSddl : kStoreFolderSddl, SDDL_REVISION_1, &descriptor,
          nullptr)) {
    error_ = ::GetLastError();
    return false;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  // Fails when anything stands at the name, a reparse point as well.
  const std::wstring wide = platform::toWide(path);
  const bool made = ::CreateDirectoryW(wide.c_str(), &attributes) != 0;
  error_ = made ? 0 : ::GetLastError();
  // Hidden, as the program hides the store's folder it makes; users may not set it there.
  if (made && use == FolderUse::Store) ::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN);
  ::LocalFree(descriptor);
  return made;
}

bool Win32FolderSystem::rename(const std::string& from, const std::string& to) {
  const Handle handle(openItself(from, DELETE | SYNCHRONIZE));
  if (!handle.valid()) {
    error_ = ::GetLastError();
    return false;
  }
  const std::wstring target = platform::toWide(to);
  // The structure already has room for one character of the name, so the zeroed buffer keeps a
  // null after the copied text, which itself goes in without one.
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  // An existing target makes the rename fail instead of being overwritten.
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, target.data(), rename->FileNameLength);
  const bool renamed = ::SetFileInformationByHandle(handle.get(), FileRenameInfo, rename,
                                                    static_cast<DWORD>(buffer.size())) != 0;
  error_ = renamed ? 0 : ::GetLastError();
  return renamed;
}

// A name that is already gone counts as removed. A folder has to be empty, or Windows refuses the
// deletion.
bool Win32FolderSystem::remove(const std::string& path) {
  const Handle handle(openItself(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE));
  if (!handle.valid()) {
    error_ = ::GetLastError();
    return error_ == ERROR_FILE_NOT_FOUND || error_ == ERROR_PATH_NOT_FOUND;
  }
  // A read-only file refuses its deletion: the flag goes first.
  FILE_BASIC_INFO basic{};
  if (::GetFileInformationByHandleEx(handle.get(), FileBasicInfo, &basic, sizeof basic) &&
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    basic.FileAttributes &= ~FILE_ATTRIBUTE_READONLY;
    // Zero would mean "leave the attributes as they are": a file with only the read-only flag
    // would keep it, so NORMAL stands in.
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    ::SetFileInformationByHandle(handle.get(), FileBasicInfo, &basic, sizeof basic);
  }
  // This only marks the file; the name disappears once the last handle to it, this one included,
  // is closed.
  FILE_DISPOSITION_INFO disposition{TRUE};
  const bool removed =
      ::SetFileInformationByHandle(handle.get(), FileDispositionInfo, &disposition, sizeof disposition) != 0;
  error_ = removed ? 0 : ::GetLastError();
  return removed;
}

std::string Win32FolderSystem::ownAccount() const {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return "?";
  // The SID lies behind the TOKEN_USER structure in the same buffer, hence the room for the
  // largest one.
  alignas(8) unsigned char buffer[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
  DWORD size = 0;
  std::string account = "?";
  if (::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size))
    account = sidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
  ::CloseHandle(token);
  return account;
}

std::string Win32FolderSystem::nowText() const {
  SYSTEMTIME now{};
  ::GetSystemTime(&now);
  char text[32];
  // UTC, padded with zeros so that the texts sort by time: 5 March 2024, 07:08:09 gives
  // "20240305-070809".
  std::snprintf(text, sizeof text, "%04u%02u%02u-%02u%02u%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond);
  return text;
}

std::string Win32FolderSystem::lastError() const {
  return platform::systemErrorText(error_) + " (error " + std::to_string(error_) + ")";
}

}  // namespace kelvara::guard
