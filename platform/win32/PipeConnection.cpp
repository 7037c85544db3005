#include "platform/win32/PipeConnection.h"

#include <algorithm>
#include <string_view>

namespace kelvara::platform {

namespace {

DWORD remainingMs(ULONGLONG deadline) {
  const ULONGLONG now = ::GetTickCount64();
  return now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 60000));
}

}  // namespace

PipeConnection::PipeConnection() {
  readIo_.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  writeIo_.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

PipeConnection::~PipeConnection() {
  close();
  if (readIo_.hEvent != nullptr) ::CloseHandle(readIo_.hEvent);
  if (writeIo_.hEvent != nullptr) ::CloseHandle(writeIo_.hEvent);
}

PipeConnection::Opened PipeConnection::open(const std::wstring& name,
                                            const std::function<std::optional<DWORD>()>& expectedServer,
                                            ULONGLONG deadline) {
  close();
  HANDLE pipe = INVALID_HANDLE_VALUE;
  while (true) {
    // Read and write its data, and no more (no new instance); the server may know who we are, and
    // may not act as us.
    pipe = ::CreateFileW(name.c_str(), GENERIC_READ | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) break;
    if (::GetLastError() != ERROR_PIPE_BUSY) return Opened::NoGuard;
    const DWORD wait = remainingMs(deadline);
    if (wait == 0 || (!::WaitNamedPipeW(name.c_str(), wait) && ::GetLastError() != ERROR_PIPE_BUSY))
      return Opened::NoGuard;
  }
  ULONG server = 0;
  const std::optional<DWORD> expected = expectedServer ? expectedServer() : std::nullopt;
  if (!::GetNamedPipeServerProcessId(pipe, &server) || !expected || server != *expected) {
    ::CloseHandle(pipe);
    return Opened::NotTheGuard;
  }
  pipe_ = pipe;
  frames_ = guard::PipeFrames(guard::PipeFrames::kMostAnswerPayload);
  return Opened::Connected;
}

void PipeConnection::close() {
  if (pipe_ == INVALID_HANDLE_VALUE) return;
  ::CancelIoEx(pipe_, nullptr);
  DWORD bytes = 0;
  // Cancelled at once on a pipe: the buffers are free when this returns.
  if (reading_) ::GetOverlappedResult(pipe_, &readIo_, &bytes, TRUE);
  reading_ = false;
  ::CloseHandle(pipe_);
  pipe_ = INVALID_HANDLE_VALUE;
}

bool PipeConnection::write(const std::string& frame, ULONGLONG deadline) {
  if (!isOpen() || frame.empty()) return false;
  ::ResetEvent(writeIo_.hEvent);
  DWORD bytes = 0;
  if (!::WriteFile(pipe_, frame.data(), static_cast<DWORD>(frame.size()), nullptr, &writeIo_) &&
      ::GetLastError() != ERROR_IO_PENDING) {
    close();
    return false;
  }
  if (::WaitForSingleObject(writeIo_.hEvent, remainingMs(deadline)) != WAIT_OBJECT_0) {
    ::CancelIoEx(pipe_, &writeIo_);
    ::GetOverlappedResult(pipe_, &writeIo_, &bytes, TRUE);
    close();
    return false;
  }
  if (!::GetOverlappedResult(pipe_, &writeIo_, &bytes, FALSE) || bytes != frame.size()) {
    close();
    return false;
  }
  return true;
}

std::optional<std::vector<std::string>> PipeConnection::read(ULONGLONG deadline) {
  std::vector<std::string> fields;
  while (true) {
    switch (poll(fields)) {
      case Poll::Frame:
        return fields;
      case Poll::Closed:
        return std::nullopt;
      case Poll::Waiting:
        break;
    }
    const DWORD wait = remainingMs(deadline);
    if (wait == 0 || ::WaitForSingleObject(readIo_.hEvent, wait) != WAIT_OBJECT_0) {
      close();
      return std::nullopt;
    }
  }
}

PipeConnection::Poll PipeConnection::poll(std::vector<std::string>& fields) {
  while (isOpen()) {
    switch (frames_.next(fields)) {
      case guard::PipeFrames::Status::Frame:
        return Poll::Frame;
      case guard::PipeFrames::Status::Malformed:
        close();
        return Poll::Closed;
      case guard::PipeFrames::Status::Incomplete:
        break;
    }
    if (!reading_) {
      ::ResetEvent(readIo_.hEvent);
      if (!::ReadFile(pipe_, in_, sizeof in_, nullptr, &readIo_) && ::GetLastError() != ERROR_IO_PENDING) {
        close();
        return Poll::Closed;
      }
      reading_ = true;
    }
    DWORD bytes = 0;
    if (!::GetOverlappedResult(pipe_, &readIo_, &bytes, FALSE)) {
      if (::GetLastError() == ERROR_IO_INCOMPLETE) return Poll::Waiting;
      reading_ = false;
      close();
      return Poll::Closed;
    }
    reading_ = false;
    frames_.append(std::string_view(in_, bytes));
  }
  return Poll::Closed;
}

}  // namespace kelvara::platform
