#pragma once

#include "guard/LogSummary.h"
#include "guard/PipeSeats.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::guard {

class GuardService;
class PipeCalls;

// The guard's named pipe on Windows: the program's calls (a password check, the window's pause and
// save, today's view, a request for more time) and its news (Changed) to the connections that
// follow, and the parent's command's (the status, more time, a refusal, the day's pause). Local clients only;
// the caller's account is what the system says of the client, never what it writes. Overlapped throughout:
// the service's one loop waits on events() and calls serve() for the one that is signaled, and nothing here
// blocks.
class GuardPipe {
 public:
  static constexpr const wchar_t* kName = L"\\\\.\\pipe\\kelvara-guard";
  // Connections at most, each with two events (its reads' and its writes'): the loop waits on
  // them beside its own handles, within WaitForMultipleObjects' 64.
  static constexpr std::size_t kMostInstances = 24;
  static constexpr std::size_t kMostEvents = 2 * kMostInstances;
  // Connections one account may hold at once: a third of them.
  static constexpr std::size_t kMostPerAccount = kMostInstances / 3;
  // The last connections are the administrators' and the system's: the parent's command finds one
  // however the standard accounts fill the rest.
  static constexpr std::size_t kReservedForAdministrators = 4;
  // A connection whose first message is not whole this long after its connect, or that leaves
  // one half sent this long, is ended.
  static constexpr std::int64_t kQuietMs = 5000;

  // Who a client is, as the system says of the process at the pipe's other end; nothing when it
  // cannot say.
  using ClientOf = std::function<std::optional<PipeSeats::Client>(HANDLE pipe)>;
  static std::optional<PipeSeats::Client> clientOfProcess(HANDLE pipe);

  GuardPipe(GuardService& service, std::wstring name, std::ostream& log,
            ClientOf clientOf = &clientOfProcess);
  ~GuardPipe();
  GuardPipe(const GuardPipe&) = delete;
  GuardPipe& operator=(const GuardPipe&) = delete;

  // The first instance, with FILE_FLAG_FIRST_PIPE_INSTANCE: false when another process holds the
  // name (logged).
  bool open();
  // Events for the loop to wait on beside its timer: at most kMostEvents. The set grows after
  // serve() and tick(): ask again before each wait.
  std::vector<HANDLE> events() const;
  // One of events() is signaled: serves what is ready without blocking.
  void serve(HANDLE signaled);
  // Once a second, after the service's tick: the news to followers (service.takeNews()), and a
  // window pause whose connection went away ends.
  void tick();

 private:
  struct Instance;
  bool create(bool first);
  void listen(Instance& instance);
  void connected(Instance& instance);
  void completeRead(Instance& instance);
  void completeWrite(Instance& instance);
  void startRead(Instance& instance);
  void startWrite(Instance& instance);
  bool answer(Instance& instance, const std::vector<std::string>& fields);
  void send(Instance& instance, std::string frame);
  void drop(Instance& instance, const char* why);
  void keepOneFree();
  void tellNews();
  void refused(const std::optional<PipeSeats::Client>& client, PipeSeats::Admission admission);
  void endQuiet();

  GuardService& service_;
  std::wstring name_;
  std::ostream& log_;
  ClientOf clientOf_;
  PipeSeats seats_;
  // What callers can make come in floods (connections refused or ended) is said once a minute
  // for each kind and account.
  LogSummary lines_;
  std::unique_ptr<PipeCalls> calls_;
  // Never fewer: an instance whose client went is listened on again, so that the name is never
  // free for another process to take.
  std::vector<std::unique_ptr<Instance>> instances_;
  // The connection whose window paused the count, by its serial: its end ends that pause.
  std::uint64_t pauser_ = 0;
  std::uint64_t nextSerial_ = 1;
  std::size_t nextServed_ = 0;
};

}  // namespace kelvara::guard
