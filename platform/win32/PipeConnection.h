#pragma once

#include <windows.h>

#include "guard/wire/PipeFrames.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::platform {

// One connection of the program to the guard's pipe: frames written and read with overlapped
// I/O, every wait bounded by a deadline (GetTickCount64), so that no call holds the window
// longer. The server must be the process named: a pipe of that name served by anyone else is no
// guard.
class PipeConnection {
 public:
  enum class Opened { Connected, NoGuard, NotTheGuard };

  PipeConnection();
  ~PipeConnection();
  PipeConnection(const PipeConnection&) = delete;
  PipeConnection& operator=(const PipeConnection&) = delete;

  // Waits for a free instance until the deadline at most; expectedServer: the process that must
  // serve the pipe, nothing when there is none (asked once the pipe is open).
  Opened open(const std::wstring& name, const std::function<std::optional<DWORD>()>& expectedServer,
              ULONGLONG deadline);
  bool isOpen() const { return pipe_ != INVALID_HANDLE_VALUE; }
  void close();

  // The whole frame, or false (and closed).
  bool write(const std::string& frame, ULONGLONG deadline);
  // The next frame's fields; nothing (and closed) when the deadline passed, the server went or
  // sent a frame that is none.
  std::optional<std::vector<std::string>> read(ULONGLONG deadline);

  // Without waiting: a frame when one is whole, else Waiting with a read pending on readEvent(),
  // or Closed.
  enum class Poll { Frame, Waiting, Closed };
  Poll poll(std::vector<std::string>& fields);
  HANDLE readEvent() const { return readIo_.hEvent; }

 private:
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  OVERLAPPED readIo_{};
  OVERLAPPED writeIo_{};
  bool reading_ = false;
  char in_[guard::PipeFrames::kMostPayload];
  // What it reads is the guard's answers.
  guard::PipeFrames frames_{guard::PipeFrames::kMostAnswerPayload};
};

}  // namespace kelvara::platform
