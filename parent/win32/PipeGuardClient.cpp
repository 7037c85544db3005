#include "parent/win32/PipeGuardClient.h"

#include "parent/GuardRefusal.h"
#include "platform/win32/PipeGuardChannel.h"

#include <algorithm>
#include <ostream>
#include <utility>

namespace kelvara::parent {

namespace {

using guard::PipeMessage;

const char* refusalOf(PipeMessage::Verdict verdict) {
  switch (verdict) {
    case PipeMessage::Verdict::WrongPassword:
      return "WrongPassword";
    case PipeMessage::Verdict::TooSoon:
      return "TooSoon";
    case PipeMessage::Verdict::Invalid:
      return "Invalid";
    case PipeMessage::Verdict::Accepted:
      break;
  }
  return "";
}

ULONGLONG deadline() {
  return ::GetTickCount64() + platform::PipeGuardChannel::kCallTimeoutMs;
}

}  // namespace

PipeGuardClient::PipeGuardClient(std::ostream& err)
    : PipeGuardClient(err, platform::PipeGuardChannel::kPipeName,
                      &platform::PipeGuardChannel::guardServiceProcess,
                      &PipeGuardClient::guardServiceInstalled) {}

PipeGuardClient::PipeGuardClient(std::ostream& err, std::wstring pipeName, ExpectedServer expectedServer,
                                 GuardInstalled installed)
    : err_(err),
      pipeName_(std::move(pipeName)),
      expectedServer_(std::move(expectedServer)),
      installed_(std::move(installed)) {}

bool PipeGuardClient::guardServiceInstalled() {
  const SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return false;
  const SC_HANDLE service =
      ::OpenServiceW(manager, platform::PipeGuardChannel::kServiceName, SERVICE_QUERY_STATUS);
  if (service != nullptr) ::CloseServiceHandle(service);
  ::CloseServiceHandle(manager);
  return service != nullptr;
}

bool PipeGuardClient::present() {
  if (connection_.isOpen()) return true;
  // Between a guard's end and its restart the name is free, and any process may serve it: such a
  // one is never asked (its server is not the guard's), and the guard is waited for a moment.
  const ULONGLONG gapEnds = ::GetTickCount64() + kRestartGapMs;
  auto opened = connection_.open(pipeName_, expectedServer_, deadline());
  const bool wait = opened != platform::PipeConnection::Opened::Connected && installed_ && installed_();
  while (wait && opened != platform::PipeConnection::Opened::Connected && ::GetTickCount64() < gapEnds) {
    ::Sleep(kTryEveryMs);
    opened = connection_.open(pipeName_, expectedServer_, std::min(deadline(), gapEnds));
  }
  switch (opened) {
    case platform::PipeConnection::Opened::Connected:
      return true;
    case platform::PipeConnection::Opened::NotTheGuard:
      err_ << "kelvara: no guard answers: a process that is not the kelvara-guard service serves its pipe, "
              "and is not asked\n";
      return false;
    case platform::PipeConnection::Opened::NoGuard:
      break;
  }
  err_ << "kelvara: no guard answers (is the kelvara-guard service running?)\n";
  return false;
}

std::optional<PipeMessage::Reply> PipeGuardClient::call(const PipeMessage::Request& request) {
  refusal_.clear();
  unsent_ = false;
  const std::string frame = PipeMessage::frame(request);
  if (frame.empty()) {
    err_ << "kelvara: the pipe carries no such call: a password too long, or not UTF-8\n";
    unsent_ = true;
    return std::nullopt;
  }
  // A guard that went while the password was typed is asked again, once: the new connection's
  // server is checked as the first's was. Once written, a call is never sent twice.
  const bool fresh = !connection_.isOpen();
  if (!present()) return std::nullopt;
  const ULONGLONG until = deadline();
  if (!connection_.write(frame, until) && (fresh || !present() || !connection_.write(frame, deadline()))) {
    err_ << "kelvara: no guard answers: the pipe broke before the call was written\n";
    return std::nullopt;
  }
  const auto fields = connection_.read(deadline());
  const auto reply = fields ? PipeMessage::reply(*fields) : std::nullopt;
  if (!reply) {
    err_ << "kelvara: no guard answers: "
         << (fields ? "it answered with a message that is none" : "no answer came") << "\n";
    connection_.close();
    return std::nullopt;
  }
  if (reply->kind == PipeMessage::Reply::Kind::Verdict && reply->verdict != PipeMessage::Verdict::Accepted) {
    refusal_ = refusalOf(reply->verdict);
    return std::nullopt;
  }
  return reply;
}

int PipeGuardClient::failed(const char* whenInvalid) const {
  if (unsent_) return 2;
  if (refusal_.empty()) return 1;
  return refusalStatus(refusal_, whenInvalid, err_);
}

}  // namespace kelvara::parent
