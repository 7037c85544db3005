/*
 * Keeps the ledger's files on disk: it has their folder made ready, reads a file only after its
 * name passes the folder check, and replaces one through a temporary file beside it. A failed
 * write goes to a condition report that the next good write clears.
 */
#include "guard/win32/Win32GuardLedger.h"

#include "platform/win32/WideText.h"

#include <windows.h>

#include <ostream>

namespace kelvara::guard {

namespace {

std::string lastErrorText() {
  return "error " + std::to_string(::GetLastError());
}

}  // namespace

// The base is built before the members, so the folder's name is still whole when the two paths are
// made from it and is moved only afterwards.
Win32GuardLedger::Win32GuardLedger(std::string folder, FolderSystem& files, std::ostream& log)
    : TextGuardLedger(folder + "\\ledger", folder + "\\history", log),
      folder_(std::move(folder)),
      folders_(files, log),
      writing_(log) {}

bool Win32GuardLedger::prepare() {
  usable_ = folders_.prepare(folder_, FolderUse::Ledger);
  if (!usable_)
    log_ << "kelvara-guard: " << folder_
         << " cannot be the ledger's folder: a store that is changed by hand cannot be put back" << std::endl;
  return usable_;
}

std::optional<std::string> Win32GuardLedger::readFile(const std::string& path) {
  // Only what the guard or an administrator wrote: a planted ledger is set aside and not read.
  if (!folders_.mayLoad(path)) return std::nullopt;
  // A link at the name is opened as itself and not followed.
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
  // Success needs every byte written and, with sync, flushed before the rename, so that the new
  // name does not reach the disk ahead of its content.
  bool whole = file != INVALID_HANDLE_VALUE &&
               ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
               written == text.size() && (!sync || ::FlushFileBuffers(file));
  // Opened without sharing, the file has to be closed before it can be moved.
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  // The old file stays in place until this move, so a failure at any earlier step leaves it as it
  // was.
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
