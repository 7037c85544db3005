#include "platform/win32/Win32Processes.h"

#include "platform/win32/WideText.h"

#include <windows.h>

#include <tlhelp32.h>

namespace kelvara::platform {

namespace {

// CompareStringOrdinal is not there before Vista; the system's upper-case table is.
std::wstring upperCase(std::wstring text) {
  if (!text.empty()) ::CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

}  // namespace

std::string Win32Processes::ownExecutablePath() const {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A path that filled the buffer may have been cut.
    if (length < path.size()) {
      path.resize(length);
      return toUtf8(path);
    }
    path.resize(path.size() * 2);
  }
}

void Win32Processes::terminateByImageName(const std::string& imageName) {
  if (imageName.empty()) return;
  const std::wstring wanted = upperCase(toWide(imageName));
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  const DWORD self = ::GetCurrentProcessId();
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self || entry.th32ProcessID == 0) continue;
    if (upperCase(entry.szExeFile) != wanted) continue;
    // A process we may not end, or one that is already gone, is left alone.
    if (const HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID)) {
      ::TerminateProcess(process, 1);
      ::CloseHandle(process);
    }
  }
  ::CloseHandle(snapshot);
}

}  // namespace kelvara::platform
