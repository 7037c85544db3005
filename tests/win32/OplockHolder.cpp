// kelvara-oplock-holder.exe: what a standard user may do to the shared store on a real Windows
// machine, for a tester to show that the guard goes on counting. It takes an opportunistic lock
// on each file named (set.sdb, set.sdb-journal) and never acknowledges its break, so that
// whoever opens the file next waits; or, with --no-sharing, opens the files without sharing.
// It holds them until Enter is pressed (or --seconds pass), then lets go.
//
//   kelvara-oplock-holder.exe [--batch | --no-sharing] [--seconds N] FILE...
//
// Wine grants no oplocks (error 50): there it says so and ends with 1; --no-sharing works there.
#include <windows.h>

#include <winioctl.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

enum class Mode { Oplock, Batch, NoSharing };

struct Held {
  std::wstring path;
  HANDLE file = INVALID_HANDLE_VALUE;
  OVERLAPPED overlapped{};
  REQUEST_OPLOCK_INPUT_BUFFER in{};
  REQUEST_OPLOCK_OUTPUT_BUFFER out{};
  bool broken = false;
};

// A read, write and handle lease: the Windows 7 form of a batch oplock. Any open that would
// write, delete or share it in another way asks for its break.
bool requestOplock(Held& held, Mode mode) {
  held.overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  BOOL done = FALSE;
  if (mode == Mode::Batch) {
    done = ::DeviceIoControl(held.file, FSCTL_REQUEST_BATCH_OPLOCK, nullptr, 0, nullptr, 0, nullptr,
                             &held.overlapped);
  } else {
    held.in.StructureVersion = REQUEST_OPLOCK_CURRENT_VERSION;
    held.in.StructureLength = sizeof held.in;
    held.in.RequestedOplockLevel =
        OPLOCK_LEVEL_CACHE_READ | OPLOCK_LEVEL_CACHE_HANDLE | OPLOCK_LEVEL_CACHE_WRITE;
    held.in.Flags = REQUEST_OPLOCK_INPUT_FLAG_REQUEST;
    held.out.StructureVersion = REQUEST_OPLOCK_CURRENT_VERSION;
    held.out.StructureLength = sizeof held.out;
    done = ::DeviceIoControl(held.file, FSCTL_REQUEST_OPLOCK, &held.in, sizeof held.in, &held.out,
                             sizeof held.out, nullptr, &held.overlapped);
  }
  // Granted, the request stays pending until the lock is to break.
  if (!done && ::GetLastError() == ERROR_IO_PENDING) return true;
  std::fwprintf(stderr, L"%ls: no oplock granted (error %lu)\n", held.path.c_str(),
                done ? 0ul : ::GetLastError());
  return false;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  Mode mode = Mode::Oplock;
  DWORD seconds = INFINITE;
  std::vector<Held> held;
  for (int i = 1; i < argc; ++i) {
    const std::wstring argument = argv[i];
    if (argument == L"--batch") {
      mode = Mode::Batch;
    } else if (argument == L"--no-sharing") {
      mode = Mode::NoSharing;
    } else if (argument == L"--seconds" && i + 1 < argc) {
      seconds = static_cast<DWORD>(std::wcstoul(argv[++i], nullptr, 10));
    } else {
      held.push_back({argument});
    }
  }
  if (held.empty()) {
    std::fwprintf(stderr,
                  L"usage: kelvara-oplock-holder.exe [--batch | --no-sharing] [--seconds N] FILE...\n");
    return 2;
  }
  for (auto& one : held) {
    const DWORD share = mode == Mode::NoSharing ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Read access is all a standard user needs; the store is every user's to read.
    one.file = ::CreateFileW(one.path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                             mode == Mode::NoSharing ? 0 : FILE_FLAG_OVERLAPPED, nullptr);
    if (one.file == INVALID_HANDLE_VALUE) {
      std::fwprintf(stderr, L"%ls: cannot open (error %lu)\n", one.path.c_str(), ::GetLastError());
      return 1;
    }
    if (mode != Mode::NoSharing && !requestOplock(one, mode)) return 1;
    std::wprintf(L"holding %ls\n", one.path.c_str());
  }
  std::wprintf(L"held: press Enter to let go\n");
  std::fflush(stdout);

  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  const ULONGLONG until = seconds == INFINITE ? 0 : ::GetTickCount64() + 1000ull * seconds;
  for (;;) {
    std::vector<HANDLE> waits;
    // For a time given, the input is not watched: a test's closed input does not end the hold.
    if (seconds == INFINITE && input != nullptr && input != INVALID_HANDLE_VALUE) waits.push_back(input);
    for (auto& one : held)
      if (mode != Mode::NoSharing && !one.broken) waits.push_back(one.overlapped.hEvent);
    DWORD wait = INFINITE;
    if (until != 0) {
      const ULONGLONG now = ::GetTickCount64();
      if (now >= until) break;
      wait = static_cast<DWORD>(until - now);
    }
    const DWORD woken =
        waits.empty() ? (::Sleep(wait), WAIT_TIMEOUT)
                      : ::WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, wait);
    if (woken == WAIT_TIMEOUT) continue;
    if (woken == WAIT_FAILED) break;
    const HANDLE signaled = waits[woken - WAIT_OBJECT_0];
    if (signaled == input) {
      INPUT_RECORD record{};
      DWORD read = 0;
      // A console's input wakes on any event; a key's release of Enter ends the hold.
      if (::GetFileType(input) == FILE_TYPE_CHAR) {
        if (::ReadConsoleInputW(input, &record, 1, &read) && read == 1 && record.EventType == KEY_EVENT &&
            record.Event.KeyEvent.bKeyDown && record.Event.KeyEvent.wVirtualKeyCode == VK_RETURN)
          break;
        continue;
      }
      char byte = 0;
      if (!::ReadFile(input, &byte, 1, &read, nullptr) || read == 0 || byte == '\n') break;
      continue;
    }
    for (auto& one : held) {
      if (one.overlapped.hEvent != signaled) continue;
      one.broken = true;
      // Not acknowledged: the opener that asked for the break waits on it.
      std::wprintf(L"%ls: another open asks for the lock's break; not acknowledged, still held\n",
                   one.path.c_str());
      std::fflush(stdout);
    }
  }
  for (auto& one : held) {
    ::CloseHandle(one.file);
    if (one.overlapped.hEvent != nullptr) ::CloseHandle(one.overlapped.hEvent);
    std::wprintf(L"let go of %ls\n", one.path.c_str());
  }
  return 0;
}
