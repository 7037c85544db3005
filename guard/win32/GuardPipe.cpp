#include "guard/win32/GuardPipe.h"

#include "guard/GuardService.h"
#include "guard/PipeCalls.h"
#include "guard/win32/WindowsAccounts.h"
#include "guard/wire/PipeFrames.h"
#include "guard/wire/PipeMessage.h"
#include "platform/win32/WideText.h"

#include <sddl.h>

#include <deque>
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kelvara::guard {

namespace {

// SYSTEM all; Administrators and interactive users read and write its data, and no more: not
// FILE_CREATE_PIPE_INSTANCE (FILE_APPEND_DATA, part of GENERIC_WRITE), so that no one but the
// service makes an instance of its name. Protected: nothing inherited.
constexpr const wchar_t* kSecurity = L"D:P(A;;0x1f01ff;;;SY)(A;;0x12008b;;;BA)(A;;0x12008b;;;IU)";
constexpr DWORD kBufferBytes = 4096;
// Answers a client has not read: one that asks on without reading is let go.
constexpr std::size_t kMostUnread = 16;

std::string changedFrame() {
  PipeMessage::Reply reply;
  reply.kind = PipeMessage::Reply::Kind::Changed;
  return PipeMessage::frame(reply);
}

std::string invalidFrame() {
  return PipeMessage::frame(PipeMessage::Reply{});
}

// The client's account: its token as the pipe gives it to the server (the client may allow no more
// than identification), else the token of the client's process.
std::optional<std::uint32_t> callerOf(HANDLE pipe) {
  if (::ImpersonateNamedPipeClient(pipe)) {
    HANDLE token = nullptr;
    const bool opened = ::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
    // Never on as someone else: a service that cannot be itself again stops.
    if (!::RevertToSelf()) std::terminate();
    if (opened) {
      const auto id = WindowsAccounts::idOfToken(token);
      ::CloseHandle(token);
      if (id) return id;
    }
  }
  ULONG process = 0;
  if (!::GetNamedPipeClientProcessId(pipe, &process)) return std::nullopt;
  return WindowsAccounts::idOfProcess(process);
}

// An Administrators member, elevated or not (the group is in the token, perhaps for deny only), or
// the system itself: nothing a standard account can put in its own token.
bool administrator(HANDLE token) {
  BYTE system[SECURITY_MAX_SID_SIZE];
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD systemSize = sizeof system;
  DWORD administratorsSize = sizeof administrators;
  if (!::CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize) ||
      !::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &administratorsSize))
    return false;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  if (size >= sizeof(TOKEN_USER) && ::GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
      ::EqualSid(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, system))
    return true;
  size = 0;
  ::GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
  if (size < sizeof(TOKEN_GROUPS)) return false;
  std::vector<BYTE> buffer(size);
  if (!::GetTokenInformation(token, TokenGroups, buffer.data(), size, &size)) return false;
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
  for (DWORD i = 0; i < groups->GroupCount; ++i)
    if (::EqualSid(groups->Groups[i].Sid, administrators)) return true;
  return false;
}

// How the operation on io ended, if it did: No while it goes on, or when none was pending (a
// signal left over, cleared).
enum class Settled { No, Done, Failed };
Settled settle(HANDLE pipe, OVERLAPPED& io, bool& pending, DWORD& bytes) {
  if (!pending) {
    ::ResetEvent(io.hEvent);
    return Settled::No;
  }
  const bool done = ::GetOverlappedResult(pipe, &io, &bytes, FALSE);
  if (!done && ::GetLastError() == ERROR_IO_INCOMPLETE) return Settled::No;
  pending = false;
  return done ? Settled::Done : Settled::Failed;
}

}  // namespace

struct GuardPipe::Instance {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  OVERLAPPED readIo{};  // the connect's too
  OVERLAPPED writeIo{};
  bool listening = false;
  bool reading = false;  // an operation pending on readIo
  bool writing = false;
  std::uint64_t serial = 0;  // the connection's, 0 while none
  char in[kBufferBytes];
  std::string out;
  std::deque<std::string> unsent;
  PipeFrames frames;
  std::optional<std::uint32_t> caller;
  std::optional<std::uint32_t> account;  // the client's process's, as it connected
  bool follows = false;
  bool changedUnsent = false;

  Instance() {
    readIo.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    writeIo.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ~Instance() {
    finishPending();
    if (pipe != INVALID_HANDLE_VALUE) ::CloseHandle(pipe);
    if (readIo.hEvent != nullptr) ::CloseHandle(readIo.hEvent);
    if (writeIo.hEvent != nullptr) ::CloseHandle(writeIo.hEvent);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // What is pending ends before its buffers are used again: a cancel on a pipe completes at once.
  void finishPending() {
    if (!reading && !writing) return;
    ::CancelIoEx(pipe, nullptr);
    DWORD bytes = 0;
    if (reading) ::GetOverlappedResult(pipe, &readIo, &bytes, TRUE);
    if (writing) ::GetOverlappedResult(pipe, &writeIo, &bytes, TRUE);
    reading = writing = false;
  }
  void forget() {
    serial = 0;
    out.clear();
    unsent.clear();
    frames = PipeFrames();
    caller.reset();
    account.reset();
    follows = changedUnsent = false;
  }
};

std::optional<PipeSeats::Client> GuardPipe::clientOfProcess(HANDLE pipe) {
  ULONG processId = 0;
  if (!::GetNamedPipeClientProcessId(pipe, &processId)) return std::nullopt;
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return std::nullopt;
  std::optional<PipeSeats::Client> client;
  HANDLE token = nullptr;
  if (::OpenProcessToken(process, TOKEN_QUERY, &token)) {
    if (const auto account = WindowsAccounts::idOfToken(token))
      client = PipeSeats::Client{*account, administrator(token)};
    ::CloseHandle(token);
  }
  ::CloseHandle(process);
  return client;
}

GuardPipe::GuardPipe(GuardService& service, std::wstring name, std::ostream& log, ClientOf clientOf)
    : service_(service),
      name_(std::move(name)),
      log_(log),
      clientOf_(std::move(clientOf)),
      seats_({kMostInstances, kReservedForAdministrators, kMostPerAccount, kQuietMs}),
      lines_(log),
      calls_(std::make_unique<PipeCalls>(
          service, [](std::uint32_t id) { return platform::toUtf8(WindowsAccounts::nameOf(id)); },
          [](const std::string& account) -> std::optional<GuardCalls::Account> {
            std::wstring found;
            const auto id = WindowsAccounts::idOfName(platform::toWide(account), &found);
            if (!id) return std::nullopt;
            return GuardCalls::Account{*id, platform::toUtf8(found)};
          },
          [this] { tellNews(); }, log)) {}

GuardPipe::~GuardPipe() {
  lines_.finish();
}

bool GuardPipe::open() {
  if (!instances_.empty()) return true;
  if (!create(true)) return false;
  keepOneFree();
  return true;
}

bool GuardPipe::create(bool first) {
  if (instances_.size() >= kMostInstances) return false;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kSecurity, SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
    log_ << "kelvara-guard: cannot make the pipe's security descriptor: error " << ::GetLastError()
         << std::endl;
    return false;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const DWORD mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  const HANDLE pipe = ::CreateNamedPipeW(
      name_.c_str(), mode, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      kMostInstances, kBufferBytes, kBufferBytes, 0, &attributes);
  const DWORD error = ::GetLastError();
  ::LocalFree(descriptor);
  if (pipe == INVALID_HANDLE_VALUE) {
    // Tried again every few seconds while another holds the name: said once a minute.
    if (first) {
      const std::string what = "the pipe " + platform::toUtf8(name_) +
                               (error == ERROR_ACCESS_DENIED ? ": another process holds its name"
                                                             : ": error " + std::to_string(error));
      lines_.note({"failure to make " + what, "failures to make " + what},
                  "cannot make " + what + ": the programs are not heard", service_.nowMs());
    }
    return false;
  }
  auto instance = std::make_unique<Instance>();
  instance->pipe = pipe;
  instances_.push_back(std::move(instance));
  listen(*instances_.back());
  return true;
}

void GuardPipe::listen(Instance& instance) {
  // A client may come and go before the connect: such an instance is disconnected and listens again.
  for (int tries = 0; tries < 2; ++tries) {
    instance.forget();
    ::ResetEvent(instance.readIo.hEvent);
    ::ResetEvent(instance.writeIo.hEvent);
    if (::ConnectNamedPipe(instance.pipe, &instance.readIo)) {
      connected(instance);
      return;
    }
    switch (const DWORD error = ::GetLastError()) {
      case ERROR_IO_PENDING:
        instance.listening = instance.reading = true;
        return;
      case ERROR_PIPE_CONNECTED:
        connected(instance);
        return;
      case ERROR_NO_DATA:
        ::DisconnectNamedPipe(instance.pipe);
        break;
      default:
        log_ << "kelvara-guard: the pipe does not listen: error " << error << std::endl;
        instance.listening = false;
        return;
    }
  }
}

// The seats say who may stay: each account its share, the last seats the administrators'. One
// refused is ended at once, without listening again here: keepOneFree does, after the others.
void GuardPipe::connected(Instance& instance) {
  instance.listening = false;
  instance.serial = nextSerial_++;
  const auto client = clientOf_(instance.pipe);
  const auto admission =
      client ? seats_.admit(instance.serial, *client, service_.nowMs()) : PipeSeats::Admission::SeatsFull;
  if (admission != PipeSeats::Admission::Admitted) {
    ::DisconnectNamedPipe(instance.pipe);
    refused(client, admission);
    instance.forget();
    return;
  }
  instance.account = client->account;
  startRead(instance);
}

void GuardPipe::refused(const std::optional<PipeSeats::Client>& client, PipeSeats::Admission admission) {
  const std::string who =
      client ? "account " + std::to_string(client->account) : "no account the system names";
  const std::string why = !client ? ""
                          : admission == PipeSeats::Admission::AccountFull
                              ? ", which holds " + std::to_string(kMostPerAccount) + " already"
                              : ": the others are held, the last ones for administrators";
  lines_.note(
      {"connection to the pipe of " + who + " ended at once" + why,
       "connections to the pipe of " + who + " ended at once" + why},
      "a connection to the pipe of " + who + " ended at once" + why + " (more are counted once a minute)",
      service_.nowMs());
}

// A connection whose first message never came whole, or that holds one half sent, gives its
// seat to another.
void GuardPipe::endQuiet() {
  for (const std::uint64_t serial : seats_.overdue(service_.nowMs()))
    for (const auto& instance : instances_)
      if (instance->serial == serial) {
        drop(*instance, "sent no whole message within 5 s");
        break;
      }
}

std::vector<HANDLE> GuardPipe::events() const {
  std::vector<HANDLE> events;
  for (const auto& instance : instances_) {
    events.push_back(instance->readIo.hEvent);
    events.push_back(instance->writeIo.hEvent);
  }
  return events;
}

// Every connection that is ready is served, from the one after the last served: the loop's wait
// names the first signaled in its list, and a busy connection early in it would hold up the rest.
void GuardPipe::serve(HANDLE signaled) {
  const std::size_t count = instances_.size();
  const auto ready = [signaled](HANDLE event) {
    return event == signaled || ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
  };
  for (std::size_t turn = 0; turn < count; ++turn) {
    Instance& instance = *instances_[(nextServed_ + turn) % count];
    if (ready(instance.readIo.hEvent)) completeRead(instance);
    if (ready(instance.writeIo.hEvent)) completeWrite(instance);
  }
  if (count > 0) nextServed_ = (nextServed_ + 1) % count;
  keepOneFree();
}

void GuardPipe::tick() {
  // A pause ended otherwise (a resume, the day's end) is no longer this connection's.
  if (!service_.paused()) pauser_ = 0;
  calls_->tick();
  tellNews();
  endQuiet();
  lines_.flush(service_.nowMs());
  keepOneFree();
}

void GuardPipe::keepOneFree() {
  for (const auto& instance : instances_)
    if (instance->listening) return;
  // An instance that could not listen tries again.
  for (const auto& instance : instances_) {
    if (instance->serial != 0) continue;
    listen(*instance);
    if (instance->listening) return;
  }
  if (!instances_.empty()) create(false);
}

void GuardPipe::completeRead(Instance& instance) {
  DWORD bytes = 0;
  const auto settled = settle(instance.pipe, instance.readIo, instance.reading, bytes);
  if (settled == Settled::No) return;
  const bool done = settled == Settled::Done;
  if (instance.listening) {
    if (done) {
      connected(instance);
    } else {
      ::DisconnectNamedPipe(instance.pipe);
      listen(instance);
    }
    return;
  }
  if (!done) {
    drop(instance, nullptr);
    return;
  }
  instance.frames.append(std::string_view(instance.in, bytes));
  const std::uint64_t serial = instance.serial;
  std::vector<std::string> fields;
  bool whole = false;
  while (instance.serial == serial) {
    const auto status = instance.frames.next(fields);
    if (status == PipeFrames::Status::Incomplete) break;
    if (status == PipeFrames::Status::Malformed) {
      drop(instance, "sent a frame that is none");
      return;
    }
    whole = true;
    if (!answer(instance, fields)) return;
  }
  if (instance.serial != serial) return;
  seats_.heard(serial, whole, instance.frames.pending() > 0, service_.nowMs());
  startRead(instance);
}

bool GuardPipe::answer(Instance& instance, const std::vector<std::string>& fields) {
  const auto request = PipeMessage::request(fields);
  if (!request) {
    drop(instance, "sent a message that is none");
    return false;
  }
  // Asked once, at the connection's first call.
  if (!instance.caller) instance.caller = callerOf(instance.pipe);
  if (!instance.caller) {
    drop(instance, "is of no account the system names");
    return false;
  }
  const std::uint64_t serial = instance.serial;
  const auto outcome = calls_->answer(*instance.caller, *request);
  if (instance.serial != serial) return false;
  if (outcome.paused) pauser_ = serial;
  // The parent's pause is tied to no connection: the one that paused the window no longer ends it.
  if (outcome.dayPaused) pauser_ = 0;
  if (outcome.follows) instance.follows = true;
  send(instance, outcome.reply.empty() ? invalidFrame() : outcome.reply);
  return instance.serial == serial;
}

void GuardPipe::startRead(Instance& instance) {
  ::ResetEvent(instance.readIo.hEvent);
  if (::ReadFile(instance.pipe, instance.in, sizeof instance.in, nullptr, &instance.readIo) ||
      ::GetLastError() == ERROR_IO_PENDING) {
    // Done at once or not, the event says so.
    instance.reading = true;
    return;
  }
  drop(instance, nullptr);
}

void GuardPipe::send(Instance& instance, std::string frame) {
  if (instance.unsent.size() >= kMostUnread) {
    drop(instance, "reads none of its answers");
    return;
  }
  instance.unsent.push_back(std::move(frame));
  if (!instance.writing) startWrite(instance);
}

void GuardPipe::startWrite(Instance& instance) {
  if (instance.unsent.empty()) {
    ::ResetEvent(instance.writeIo.hEvent);
    return;
  }
  instance.out = std::move(instance.unsent.front());
  instance.unsent.pop_front();
  if (instance.out == changedFrame()) instance.changedUnsent = false;
  ::ResetEvent(instance.writeIo.hEvent);
  if (::WriteFile(instance.pipe, instance.out.data(), static_cast<DWORD>(instance.out.size()), nullptr,
                  &instance.writeIo) ||
      ::GetLastError() == ERROR_IO_PENDING) {
    instance.writing = true;
    return;
  }
  drop(instance, nullptr);
}

void GuardPipe::completeWrite(Instance& instance) {
  DWORD bytes = 0;
  const auto settled = settle(instance.pipe, instance.writeIo, instance.writing, bytes);
  if (settled == Settled::No) return;
  if (settled == Settled::Failed || bytes != instance.out.size()) {
    drop(instance, nullptr);
    return;
  }
  startWrite(instance);
}

void GuardPipe::drop(Instance& instance, const char* why) {
  if (why != nullptr) {
    const std::string who = "account " + (instance.account ? std::to_string(*instance.account) : "unknown");
    lines_.note(
        {"connection of " + who + " ended: it " + why, "connections of " + who + " ended: they " + why},
        "a program on the pipe (" + who + ") " + why + ": its connection is ended", service_.nowMs());
  }
  seats_.ended(instance.serial);
  const bool paused = instance.serial != 0 && instance.serial == pauser_;
  instance.finishPending();
  ::DisconnectNamedPipe(instance.pipe);
  listen(instance);
  if (paused) {
    pauser_ = 0;
    calls_->pauserGone();
  }
}

void GuardPipe::tellNews() {
  if (!service_.takeNews()) return;
  for (std::size_t i = 0; i < instances_.size(); ++i) {
    Instance& instance = *instances_[i];
    // One Changed unsent says all there is: the program asks for the day when it reads it.
    if (instance.serial == 0 || !instance.follows || instance.changedUnsent) continue;
    instance.changedUnsent = true;
    send(instance, changedFrame());
  }
}

}  // namespace kelvara::guard
