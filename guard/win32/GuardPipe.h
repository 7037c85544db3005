#pragma once

#include <windows.h>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace kelvara::guard {

class GuardService;
class PipeCalls;

// The guard's named pipe on Windows: the program's calls (a password check, the window's pause and
// save, today's view, a request for more time) and its news (Changed) to the connections that
// follow. Local clients only; the caller's account is what the system says of the client's
// process, never what it writes. Overlapped throughout: the service's one loop waits on events()
// and calls serve() for the one that is signaled, and nothing here blocks.
class GuardPipe {
 public:
  static constexpr const wchar_t* kName = L"\\\\.\\pipe\\kelvara-guard";
  // Instances at most, each with its own event: the loop waits on them with its own handles.
  static constexpr std::size_t kMostInstances = 48;

  GuardPipe(GuardService& service, std::wstring name, std::ostream& log);
  ~GuardPipe();
  GuardPipe(const GuardPipe&) = delete;
  GuardPipe& operator=(const GuardPipe&) = delete;

  // The first instance, with FILE_FLAG_FIRST_PIPE_INSTANCE: false when another process holds the
  // name (logged).
  bool open();
  // Events for the loop to wait on beside its timer: at most kMostInstances. The set changes after
  // serve() and tick(): ask again before each wait.
  std::vector<HANDLE> events() const;
  // One of events() is signaled: serves what is ready without blocking.
  void serve(HANDLE signaled);
  // Once a second, after the service's tick: the news to followers (service.takeNews()), and a
  // window pause whose client went away ends.
  void tick();

 private:
  struct Instance;
  void serveInstance(Instance& instance);
  bool listen(Instance& instance);
  void drop(Instance& instance, const char* why);
  bool startRead(Instance& instance);
  bool handleFrame(Instance& instance);
  void queueWrite(Instance& instance, std::string frame);
  bool startWrite(Instance& instance);
  void keepOneFree();
  void tellNews();

  GuardService& service_;
  std::wstring name_;
  std::ostream& log_;
  std::unique_ptr<PipeCalls> calls_;
  std::vector<std::unique_ptr<Instance>> instances_;
  // The connection whose window paused the count: its end ends that pause.
  Instance* pauser_ = nullptr;
  std::uint64_t nextSerial_ = 1;
  bool opened_ = false;
};

}  // namespace kelvara::guard
