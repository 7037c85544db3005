#include "platform/win32/PipeGuardChannel.h"

#include "platform/win32/WindowClass.h"

#include <algorithm>
#include <ostream>
#include <utility>
#include <vector>

namespace kelvara::platform {

namespace {

using guard::PipeMessage;
using Call = PipeMessage::Call;
using Kind = PipeMessage::Reply::Kind;

constexpr const wchar_t* kClassName = L"KelvaraGuardPipeWindow";
constexpr UINT kFollowArrived = WM_APP + 1;
constexpr UINT_PTR kRetryTimer = 1;

PipeGuardChannel* channelOf(HWND window) {
  return reinterpret_cast<PipeGuardChannel*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK pipeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kFollowArrived) {
    if (auto* channel = channelOf(window)) channel->followArrived();
    return 0;
  }
  if (message == WM_TIMER && wParam == kRetryTimer) {
    if (auto* channel = channelOf(window)) channel->followAgain();
    return 0;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

// From a thread of the pool: the window's thread does the rest.
void CALLBACK followSignaled(void* window, BOOLEAN /*timedOut*/) {
  ::PostMessageW(static_cast<HWND>(window), kFollowArrived, 0, 0);
}

GuardAnswer answerOf(const std::optional<PipeMessage::Reply>& reply) {
  if (!reply || reply->kind != Kind::Verdict) return GuardAnswer::NoGuard;
  switch (reply->verdict) {
    case PipeMessage::Verdict::Accepted:
      return GuardAnswer::Accepted;
    case PipeMessage::Verdict::WrongPassword:
      return GuardAnswer::WrongPassword;
    case PipeMessage::Verdict::TooSoon:
      return GuardAnswer::TooSoon;
    case PipeMessage::Verdict::Invalid:
      break;
  }
  return GuardAnswer::NoGuard;
}

GuardToday viewOf(const PipeMessage::Today& today) {
  GuardToday view;
  view.guard = true;
  // The guard caps its count at 999:59; a larger number is no count it could mean.
  view.remainingSeconds = static_cast<int>(std::min<std::uint32_t>(today.remainingSeconds, 999 * 60 + 59));
  view.paused = today.paused;
  view.exempt = today.exempt;
  view.requestId = today.requestId;
  view.requestState = today.requestState;
  return view;
}

}  // namespace

std::optional<DWORD> PipeGuardChannel::guardServiceProcess() {
  const SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return std::nullopt;
  std::optional<DWORD> process;
  if (const SC_HANDLE service = ::OpenServiceW(manager, kServiceName, SERVICE_QUERY_STATUS)) {
    SERVICE_STATUS_PROCESS status{};
    DWORD size = 0;
    if (::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                               sizeof status, &size) &&
        status.dwCurrentState == SERVICE_RUNNING && status.dwProcessId != 0)
      process = status.dwProcessId;
    ::CloseServiceHandle(service);
  }
  ::CloseServiceHandle(manager);
  return process;
}

PipeGuardChannel::PipeGuardChannel(std::ostream& log, std::wstring pipeName, ExpectedServer expectedServer)
    : log_(log), pipeName_(std::move(pipeName)), expectedServer_(std::move(expectedServer)) {
  registerWindowClass(kClassName, pipeWindowProc);
  window_ = ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              ::GetModuleHandleW(nullptr), nullptr);
  if (window_ != nullptr) ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

PipeGuardChannel::~PipeGuardChannel() {
  stopFollowing();
  if (window_ != nullptr) ::DestroyWindow(window_);
}

bool PipeGuardChannel::connect(PipeConnection& connection, ULONGLONG deadline) {
  if (connection.isOpen()) return true;
  switch (connection.open(pipeName_, expectedServer_, deadline)) {
    case PipeConnection::Opened::Connected:
      return true;
    case PipeConnection::Opened::NotTheGuard:
      logOnce("a process that is not the guard service serves its pipe: it is not asked");
      return false;
    case PipeConnection::Opened::NoGuard:
      return false;
  }
  return false;
}

std::optional<PipeMessage::Reply> PipeGuardChannel::call(const PipeMessage::Request& request) {
  const ULONGLONG deadline = ::GetTickCount64() + kCallTimeoutMs;
  const std::string frame = PipeMessage::frame(request);
  if (frame.empty()) {
    logOnce("a call the pipe cannot carry (too long, or not UTF-8): it is not asked");
    return std::nullopt;
  }
  // A connection that broke since the last call is made again, once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool fresh = !calls_.isOpen();
    if (fresh) unread_ = 0;
    if (!connect(calls_, deadline)) return std::nullopt;
    if (!calls_.write(frame, deadline)) {
      if (fresh) return std::nullopt;
      continue;
    }
    std::optional<std::vector<std::string>> fields;
    for (; unread_ >= 0; --unread_) {
      fields = calls_.read(deadline);
      if (!fields) break;
    }
    unread_ = 0;
    if (!fields) {
      // The guard that took the call and went, or did not answer in time.
      if (!fresh && !calls_.isOpen() && ::GetTickCount64() < deadline) continue;
      return std::nullopt;
    }
    const auto reply = PipeMessage::reply(*fields);
    if (!reply) {
      logOnce("answered with a message that is none");
      calls_.close();
    }
    return reply;
  }
  return std::nullopt;
}

void PipeGuardChannel::announce(const PipeMessage::Request& request) {
  const std::string frame = PipeMessage::frame(request);
  if (frame.empty()) return;
  const ULONGLONG deadline = ::GetTickCount64() + kCallTimeoutMs;
  // A connection that broke since the last call (a guard that restarted) is made again, once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool fresh = !calls_.isOpen();
    if (fresh) unread_ = 0;
    if (!connect(calls_, deadline)) return;
    if (calls_.write(frame, deadline)) {
      ++unread_;
      return;
    }
    if (fresh) return;
  }
}

// CheckWait, not Check: its TooSoon names the wait, which a program from before would not read.
GuardCheck PipeGuardChannel::checkPassword(const std::string& password) {
  const auto reply = call({Call::CheckWait, {password}});
  const GuardAnswer answer = answerOf(reply);
  return {answer, answer == GuardAnswer::TooSoon ? static_cast<int>(reply->waitSeconds) : 0};
}

void PipeGuardChannel::pauseAccepted(const std::string& password) {
  announce({Call::Pause, {password}});
}

void PipeGuardChannel::resumed() {
  announce({Call::Resume, {}});
}

void PipeGuardChannel::settingsSaved(const std::string& password, const std::string& budget,
                                     const std::string& newPassword) {
  announce({Call::Saved, {password, budget, newPassword}});
}

GuardToday PipeGuardChannel::today() {
  const auto reply = call({Call::Today, {}});
  if (!reply || reply->kind != Kind::Today) return {};
  return viewOf(reply->today);
}

GuardRequest PipeGuardChannel::askForTime() {
  GuardRequest request;
  const auto reply = call({Call::Ask, {}});
  if (reply && reply->kind == Kind::Asked) {
    request.answer = GuardAnswer::Accepted;
    request.requestId = reply->requestId;
  } else if (reply && reply->kind == Kind::Verdict && reply->verdict == PipeMessage::Verdict::TooSoon) {
    request.answer = GuardAnswer::TooSoon;
  }
  return request;
}

void PipeGuardChannel::follow(std::function<void(const GuardToday&)> news) {
  news_ = std::move(news);
  if (!news_) {
    stopFollowing();
    return;
  }
  followAgain();
}

void PipeGuardChannel::followAgain() {
  if (!news_ || window_ == nullptr) return;
  if (!follow_.isOpen()) {
    // A guard that is not there now is tried again later; one that is answers the day at once.
    const ULONGLONG deadline = ::GetTickCount64() + kCallTimeoutMs;
    if (!connect(follow_, deadline) || !follow_.write(PipeMessage::frame({Call::Follow, {}}), deadline) ||
        !follow_.write(PipeMessage::frame({Call::Today, {}}), deadline)) {
      follow_.close();
      if (!retrying_) retrying_ = ::SetTimer(window_, kRetryTimer, kRetryMs, nullptr) != 0;
      return;
    }
  }
  if (retrying_) {
    ::KillTimer(window_, kRetryTimer);
    retrying_ = false;
  }
  armFollow();
}

void PipeGuardChannel::armFollow() {
  if (wait_ != nullptr) return;
  std::vector<std::string> fields;
  while (true) {
    switch (follow_.poll(fields)) {
      case PipeConnection::Poll::Frame: {
        const auto reply = PipeMessage::reply(fields);
        if (reply && reply->kind == Kind::Changed) {
          // The day itself comes as the answer to Today, over the same connection.
          follow_.write(PipeMessage::frame({Call::Today, {}}), ::GetTickCount64() + kCallTimeoutMs);
        } else if (reply && reply->kind == Kind::Today && news_) {
          // The news may end the news: it runs on a copy.
          auto news = news_;
          news(viewOf(reply->today));
          // Ended, or followed anew from within.
          if (!news_ || wait_ != nullptr) return;
        }
        continue;
      }
      case PipeConnection::Poll::Waiting:
        if (!::RegisterWaitForSingleObject(&wait_, follow_.readEvent(), &followSignaled, window_, INFINITE,
                                           WT_EXECUTEONLYONCE)) {
          wait_ = nullptr;
          logOnce("cannot be followed: no wait on its pipe");
        }
        return;
      case PipeConnection::Poll::Closed:
        // The guard went away (a restart): its successor is followed when it is there.
        if (news_ && !retrying_) retrying_ = ::SetTimer(window_, kRetryTimer, kRetryMs, nullptr) != 0;
        return;
    }
  }
}

void PipeGuardChannel::followArrived() {
  if (wait_ != nullptr) {
    // Waits for a callback still running; the posted message has been sent by then.
    ::UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
    wait_ = nullptr;
  }
  if (news_) armFollow();
}

void PipeGuardChannel::stopFollowing() {
  if (wait_ != nullptr) {
    ::UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
    wait_ = nullptr;
  }
  if (retrying_ && window_ != nullptr) ::KillTimer(window_, kRetryTimer);
  retrying_ = false;
  follow_.close();
}

void PipeGuardChannel::logOnce(const std::string& line) {
  if (errorLogged_) return;
  errorLogged_ = true;
  log_ << "Kelvara: the guard " << line << std::endl;
}

}  // namespace kelvara::platform
