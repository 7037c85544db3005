/*
 * Talks to the guard over a named pipe, one request and one reply at a time, on a connection kept
 * open between calls. Requests end up in call(), directly or through answer() and accepted(),
 * which also check the reply's kind; call() connects through present(), writes the frame and reads
 * the reply. It leaves in unsent_ and refusal_ why a request failed, and failed() makes the exit
 * status from them, so failed() speaks of the latest call only.
 */
#include "parent/win32/PipeGuardClient.h"

#include "parent/GuardRefusal.h"
#include "platform/win32/PipeGuardChannel.h"

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <utility>

namespace kelvara::parent {

namespace {

using guard::PipeMessage;

// The result is what failed() hands to refusalStatus. Accepted gives an empty string, which
// failed() takes for no refusal.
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

// A point in time, not a duration: each use allows a full call timeout from that moment.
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

// A service that is installed but stopped counts, which is what lets present() wait for one that
// restarts. Whatever keeps it from being opened reads as not installed.
bool PipeGuardClient::guardServiceInstalled() {
  const SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return false;
  const SC_HANDLE service =
      ::OpenServiceW(manager, platform::PipeGuardChannel::kServiceName, SERVICE_QUERY_STATUS);
  if (service != nullptr) ::CloseServiceHandle(service);
  ::CloseServiceHandle(manager);
  return service != nullptr;
}

// True at once on an open connection, so asking before the password and again in call() costs
// nothing. When false, the reason is already on err_.
bool PipeGuardClient::present() {
  if (connection_.isOpen()) return true;
  // Between a guard's end and its restart the name is free, and any process may serve it: such a
  // one is never asked (its server is not the guard's), and the guard is waited for a moment.
  const ULONGLONG gapEnds = ::GetTickCount64() + kRestartGapMs;
  auto opened = connection_.open(pipeName_, expectedServer_, deadline());
  // Looked up once, and only after a failed first try. Without the service there is no restart to
  // wait for, and the failure is told at once.
  const bool wait = opened != platform::PipeConnection::Opened::Connected && installed_ && installed_();
  while (wait && opened != platform::PipeConnection::Opened::Connected && ::GetTickCount64() < gapEnds) {
    ::Sleep(kTryEveryMs);
    // The earlier of the two, so that no try is given longer than the gap: with 200 ms of it left
    // and a longer call timeout, this one gets 200 ms.
    opened = connection_.open(pipeName_, expectedServer_, std::min(deadline(), gapEnds));
  }
  // The outcome of the last try, so the message tells how things stood when the waiting ended.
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

// Both marks are cleared first, so that an earlier refusal cannot be taken for this call's.
std::optional<PipeMessage::Reply> PipeGuardClient::call(const PipeMessage::Request& request) {
  refusal_.clear();
  unsent_ = false;
  const std::string frame = PipeMessage::frame(request);
  // An empty frame means the request cannot be put in one. Nothing is sent, and unsent_ makes the
  // exit status 2 instead of the 1 of a guard that does not answer.
  if (frame.empty()) {
    err_ << "kelvara: the pipe carries no such call: a password too long, or not UTF-8\n";
    unsent_ = true;
    return std::nullopt;
  }
  // A guard that went while the password was typed is asked again, once: the new connection's
  // server is checked as the first's was. Once written, a call is never sent twice.
  const bool fresh = !connection_.isOpen();
  // fresh had to be read before this, as present() opens the connection.
  if (!present()) return std::nullopt;
  const ULONGLONG until = deadline();
  // Only a connection kept from before gets a second write, and only after the first failed; a
  // fresh one stops at the first test. The second write takes a new deadline, since the first may
  // have used up until.
  if (!connection_.write(frame, until) && (fresh || !present() || !connection_.write(frame, deadline()))) {
    err_ << "kelvara: no guard answers: the pipe broke before the call was written\n";
    return std::nullopt;
  }
  // The guard may have acted on the call by now, so a missing answer does not send it again.
  const auto fields = connection_.read(deadline());
  const auto reply = fields ? PipeMessage::reply(*fields) : std::nullopt;
  if (!reply) {
    err_ << "kelvara: no guard answers: "
         << (fields ? "it answered with a message that is none" : "no answer came") << "\n";
    // Left open, the connection could deliver this call's late answer as the next one's.
    connection_.close();
    return std::nullopt;
  }
  // A refusal is a proper answer: the connection stays open, and the words for it are left to
  // failed().
  if (reply->kind == PipeMessage::Reply::Kind::Verdict && reply->verdict != PipeMessage::Verdict::Accepted) {
    refusal_ = refusalOf(reply->verdict);
    return std::nullopt;
  }
  return reply;
}

// Stops a reply of another kind before the caller reads fields it does not carry: an accepted
// verdict is no answer to Status. Refusals never get as far as the test, as call() gives nothing
// for them.
std::optional<PipeMessage::Reply> PipeGuardClient::answer(const PipeMessage::Request& request,
                                                          PipeMessage::Reply::Kind kind) {
  auto reply = call(request);
  if (!reply || reply->kind == kind) return reply;
  err_ << "kelvara: the guard's answer does not read\n";
  return std::nullopt;
}

// call() lets only an accepted verdict through, so having one is enough.
bool PipeGuardClient::accepted(const PipeMessage::Request& request) {
  return answer(request, PipeMessage::Reply::Kind::Verdict).has_value();
}

std::optional<std::string> PipeGuardClient::status() {
  const auto reply = answer({PipeMessage::Call::Status, {}}, PipeMessage::Reply::Kind::Status);
  if (!reply) return std::nullopt;
  return reply->status;
}

std::optional<std::vector<guard::DayRecord>> PipeGuardClient::history(unsigned days) {
  const auto reply =
      answer({PipeMessage::Call::History, {std::to_string(days)}}, PipeMessage::Reply::Kind::History);
  if (!reply) return std::nullopt;
  // Counts past an int's are none that a day holds.
  const auto count = [](std::uint32_t value) {
    // Limited before the cast: 4294967295 becomes 2147483647, not a negative count.
    return static_cast<int>(std::min<std::uint32_t>(value, 0x7FFFFFFF));
  };
  std::vector<guard::DayRecord> records;
  for (const auto& day : reply->days)
    records.push_back({day.day, count(day.budgetSeconds), count(day.usedSeconds), count(day.restorations),
                       count(day.extraSeconds)});
  return records;
}

std::optional<std::vector<unsigned>> PipeGuardClient::plan() {
  const auto reply = answer({PipeMessage::Call::Plan, {}}, PipeMessage::Reply::Kind::Plan);
  if (!reply) return std::nullopt;
  return std::vector<unsigned>(reply->plan.begin(), reply->plan.end());
}

std::optional<GuardToday> PipeGuardClient::today() {
  const auto reply = call({PipeMessage::Call::Today, {}});
  // Nothing said when the guard does not tell: what is left is said after a change only.
  if (!reply || reply->kind != PipeMessage::Reply::Kind::Today) return std::nullopt;
  const auto& today = reply->today;
  // Filled by position, so the order must stay that of GuardToday's members.
  return GuardToday{today.remainingSeconds, today.paused, today.exempt, today.requestId, today.requestState};
}

bool PipeGuardClient::give(const std::string& password, unsigned minutes) {
  return accepted({PipeMessage::Call::Give, {password, std::to_string(minutes)}});
}

bool PipeGuardClient::refuse(const std::string& password) {
  return accepted({PipeMessage::Call::Refuse, {password}});
}

bool PipeGuardClient::setPlan(const std::string& password, unsigned minutes,
                              const std::vector<unsigned>& weekdays) {
  // dayList takes 32-bit numbers, hence the copy; the days then travel as one text field after the
  // minutes.
  const std::vector<std::uint32_t> days(weekdays.begin(), weekdays.end());
  return accepted(
      {PipeMessage::Call::SetPlan, {password, std::to_string(minutes), PipeMessage::dayList(days)}});
}

bool PipeGuardClient::setExempt(const std::string& password, const std::string& user, bool exempt) {
  // exempt picks the call and is not sent itself; both calls carry the same two fields.
  return accepted({exempt ? PipeMessage::Call::Exempt : PipeMessage::Call::Limit, {password, user}});
}

bool PipeGuardClient::pauseDay(const std::string& password) {
  return accepted({PipeMessage::Call::PauseDay, {password}});
}

bool PipeGuardClient::setPassword(const std::string& current, const std::string& next) {
  return accepted({PipeMessage::Call::SetPassword, {current, next}});
}

bool PipeGuardClient::resume() {
  // The one change here that carries no password.
  return accepted({PipeMessage::Call::Resume, {}});
}

// unsent_ is tested first because an unsent call has no refusal either and would come out as 1.
// With neither mark set, the reason is already on err_.
int PipeGuardClient::failed(const char* whenInvalid) const {
  if (unsent_) return 2;
  if (refusal_.empty()) return 1;
  return refusalStatus(refusal_, whenInvalid, err_);
}

}  // namespace kelvara::parent
