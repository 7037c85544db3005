#include "guard/win32/Win32GuardLedger.h"

#include "platform/win32/WideText.h"

#include <windows.h>

#include <sddl.h>

#include <ostream>

namespace kelvara::guard {

namespace {

// The guard's own account (SYSTEM) may make itself the owner of what it may not otherwise open.
void takeOwnershipPrivilege() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (::LookupPrivilegeValueW(nullptr, SE_TAKE_OWNERSHIP_NAME, &privileges.Privileges[0].Luid))
    ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  ::CloseHandle(token);
}

// The folder itself, never what a reparse point at its name leads to; its owner and DACL become
// the guard's.
bool makeTheGuards(const std::wstring& folder, PSECURITY_DESCRIPTOR descriptor) {
  const HANDLE handle =
      ::CreateFileW(folder.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information{};
  bool made = ::GetFileInformationByHandle(handle, &information) &&
              (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
              (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  made = made && ::SetKernelObjectSecurity(handle,
                                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                               PROTECTED_DACL_SECURITY_INFORMATION,
                                           descriptor);
  ::CloseHandle(handle);
  return made;
}

std::string lastErrorText() {
  return "error " + std::to_string(::GetLastError());
}

}  // namespace

Win32GuardLedger::Win32GuardLedger(std::string folder, std::ostream& log)
    : TextGuardLedger(folder + "\\ledger", folder + "\\history", log),
      folder_(std::move(folder)),
      writing_(log) {}

bool Win32GuardLedger::prepare() {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kFolderSddl, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
    log_ << "kelvara-guard: cannot make the ledger folder's rights: " << lastErrorText() << std::endl;
    return usable_ = false;
  }
  const std::wstring folder = platform::toWide(folder_);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  ::CreateDirectoryW(folder.c_str(), &attributes);
  takeOwnershipPrivilege();
  usable_ = makeTheGuards(folder, descriptor);
  ::LocalFree(descriptor);
  if (!usable_)
    log_ << "kelvara-guard: " << folder_ << " cannot be the ledger's folder (" << lastErrorText()
         << "): a store that is changed by hand cannot be put back" << std::endl;
  return usable_;
}

std::optional<std::string> Win32GuardLedger::readFile(const std::string& path) {
  const HANDLE file = ::CreateFileW(platform::toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string text;
  char buffer[4096];
  DWORD read = 0;
  // The ledger is a few hundred bytes; a file grown huge is no ledger.
  while (text.size() < (1u << 20) && ::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
    text.append(buffer, read);
  ::CloseHandle(file);
  return text;
}

bool Win32GuardLedger::replaceFile(const std::string& path, const std::string& text, bool sync) {
  const std::wstring target = platform::toWide(path);
  const std::wstring temporary = target + L".new";
  // Made in the folder, it takes the folder's rights.
  const HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  DWORD written = 0;
  bool whole = file != INVALID_HANDLE_VALUE &&
               ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
               written == text.size() && (!sync || ::FlushFileBuffers(file));
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  whole = whole && ::MoveFileExW(temporary.c_str(), target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | (sync ? MOVEFILE_WRITE_THROUGH : 0)) != 0;
  if (!whole) {
    writing_.set("cannot write " + path + ": " + lastErrorText());
    ::DeleteFileW(temporary.c_str());
    return false;
  }
  writing_.clear();
  return true;
}

}  // namespace kelvara::guard
