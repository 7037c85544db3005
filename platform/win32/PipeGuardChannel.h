#pragma once

#include <windows.h>

#include "guard/wire/PipeMessage.h"
#include "platform/GuardChannel.h"
#include "platform/win32/PipeConnection.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace kelvara::platform {

// The guard service's named pipe. The calls go in order over one connection, which also carries
// the window's pause: the guard ends that pause when the connection ends with the program. A
// check, today's view and a request wait for their answer, kCallTimeoutMs at most; the
// announcements wait for nothing but their own write. The news comes over a second connection
// that follows: a thread-pool wait posts to a message-only window of this thread, so the news
// runs from the window's message loop; a guard that went away is tried again every kRetryMs.
// A pipe of the guard's name served by any process but the guard service's is no guard. No guard
// is the usual answer without the service and stays silent; anything else is logged once, never
// with a password.
class PipeGuardChannel : public GuardChannel {
 public:
  static constexpr const wchar_t* kPipeName = L"\\\\.\\pipe\\kelvara-guard";
  static constexpr const wchar_t* kServiceName = L"kelvara-guard";
  static constexpr DWORD kCallTimeoutMs = 3000;
  static constexpr UINT kRetryMs = 1000;

  // The process that must serve the pipe; nothing when none may.
  using ExpectedServer = std::function<std::optional<DWORD>()>;
  // The guard service's process, as the service manager says while it runs.
  static std::optional<DWORD> guardServiceProcess();

  explicit PipeGuardChannel(std::ostream& log, std::wstring pipeName = kPipeName,
                            ExpectedServer expectedServer = &PipeGuardChannel::guardServiceProcess);
  ~PipeGuardChannel() override;
  PipeGuardChannel(const PipeGuardChannel&) = delete;
  PipeGuardChannel& operator=(const PipeGuardChannel&) = delete;

  GuardCheck checkPassword(const std::string& password) override;
  void pauseAccepted(const std::string& password) override;
  void resumed() override;
  void settingsSaved(const std::string& password, const std::string& budget,
                     const std::string& newPassword) override;
  GuardToday today() override;
  void follow(std::function<void(const GuardToday&)> news) override;
  GuardRequest askForTime() override;

  // The follow connection's read is done, or the retry's time came: from the window procedure.
  void followArrived();
  void followAgain();

 private:
  bool connect(PipeConnection& connection, ULONGLONG deadline);
  std::optional<guard::PipeMessage::Reply> call(const guard::PipeMessage::Request& request);
  void announce(const guard::PipeMessage::Request& request);
  void armFollow();
  void stopFollowing();
  void logOnce(const std::string& line);

  std::ostream& log_;
  std::wstring pipeName_;
  ExpectedServer expectedServer_;
  bool errorLogged_ = false;
  PipeConnection calls_;
  // Answers of announcements still to be read on calls_ before the next call's.
  int unread_ = 0;
  PipeConnection follow_;
  std::function<void(const GuardToday&)> news_;
  HWND window_ = nullptr;
  HANDLE wait_ = nullptr;
  bool retrying_ = false;
};

}  // namespace kelvara::platform
