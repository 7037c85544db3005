/*
 * Tells what stands at a store file's name, makes that name usable and moves a finished file onto
 * it. The opens made here ask for a reparse point itself, so a link's target is not what gets
 * looked at or renamed. Errors come from two sources, the calls made here and folders_;
 * failedInFolders_ records which one lastError asks, and clear and renameOver reset it at their
 * start.
 */
#include "guard/win32/Win32StoreNames.h"

#include "platform/win32/SystemErrorText.h"
#include "platform/win32/WideText.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace kelvara::guard {

namespace {

bool isLinkOrFolder(DWORD attributes) {
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0;
}

}  // namespace

// Asks for attributes alone and shares everything, so a look does not get in a writer's way;
// FILE_FLAG_BACKUP_SEMANTICS is what lets a folder open. Nothing comes back both for a missing
// name and for one that cannot be opened.
std::optional<NameLook> Win32StoreNames::look(const std::string& path) const {
  const HANDLE file =
      ::CreateFileW(platform::toWide(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION information{};
  std::optional<NameLook> look;
  if (::GetFileInformationByHandle(file, &information)) {
    const auto ticks =
        static_cast<long long>(static_cast<ULONGLONG>(information.ftLastWriteTime.dwHighDateTime) << 32 |
                               information.ftLastWriteTime.dwLowDateTime);
    // File times count ticks of 100 ns: 25,000,003 ticks become 2 seconds and 5,000,003 * 100 =
    // 500,000,300 nanoseconds.
    look =
        NameLook{static_cast<long long>(static_cast<ULONGLONG>(information.nFileIndexHigh) << 32 |
                                        information.nFileIndexLow),
                 static_cast<long long>(static_cast<ULONGLONG>(information.nFileSizeHigh) << 32 |
                                        information.nFileSizeLow),
                 ticks / 10'000'000, ticks % 10'000'000 * 100, !isLinkOrFolder(information.dwFileAttributes)};
  }
  ::CloseHandle(file);
  return look;
}

// Seconds since 1601, the same epoch as the change times look gives, so the two compare directly;
// they are not Unix seconds.
std::int64_t Win32StoreNames::nowSeconds() const {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  return static_cast<std::int64_t>(static_cast<ULONGLONG>(now.dwHighDateTime) << 32 | now.dwLowDateTime) /
         10'000'000;
}

bool Win32StoreNames::clear(const std::string& path) {
  failedInFolders_ = false;
  const NameFacts facts = folders_.facts(path);
  switch (facts.kind) {
    case NameFacts::Kind::Missing:
      return true;
    case NameFacts::Kind::File: {
      // A read-only file is one the program's and the guard's writes would fail on.
      const std::wstring wide = platform::toWide(path);
      const DWORD attributes = ::GetFileAttributesW(wide.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0) return true;
      const bool writable = ::SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) != 0;
      error_ = writable ? 0 : ::GetLastError();
      return writable;
    }
    case NameFacts::Kind::ReparsePoint:
      // The link itself goes; what it leads to stays as it is.
      if (folders_.remove(path)) return true;
      break;
    case NameFacts::Kind::Folder:
    case NameFacts::Kind::Unreadable:
      // An empty folder can simply go; moving aside keeps the contents on the disk, so it comes
      // second.
      if (folders_.remove(path)) return true;
      // What a folder holds is not looked into: the whole of it moves aside.
      if (folders_.rename(path, path + ".aside-" + folders_.nowText())) return true;
      break;
  }
  failedInFolders_ = true;
  return false;
}

// The guard's new file itself, through its handle, takes the name: a link standing at the name is
// replaced as itself, never followed.
bool Win32StoreNames::renameOver(const std::string& from, const std::string& to) {
  failedInFolders_ = false;
  // Renaming through a handle needs DELETE access.
  const HANDLE file = ::CreateFileW(platform::toWide(from).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error_ = ::GetLastError();
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  const std::wstring target = platform::toWide(to);
  // The structure already holds one character of the name, so the zeroed buffer ends in a
  // terminator, which the length leaves out: a name of 4 characters gives a FileNameLength of 8
  // bytes.
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, target.data(), rename->FileNameLength);
  const bool renamed =
      ::GetFileInformationByHandle(file, &information) && !isLinkOrFolder(information.dwFileAttributes) &&
      ::SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) != 0;
  // Taken before CloseHandle, which may change the thread's last error.
  error_ = renamed ? 0 : ::GetLastError();
  ::CloseHandle(file);
  return renamed;
}

// CREATE_NEW makes an empty file where none stands and fails where something does, so existing
// content is not touched. A failure is not reported, and lastError still speaks of an earlier
// call.
void Win32StoreNames::provide(const std::string& path) {
  const HANDLE file = ::CreateFileW(
      platform::toWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
}

std::string Win32StoreNames::lastError() const {
  if (failedInFolders_) return folders_.lastError();
  return platform::systemErrorText(error_);
}

}  // namespace kelvara::guard
