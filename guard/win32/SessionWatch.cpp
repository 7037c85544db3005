#include "guard/win32/SessionWatch.h"

#include "guard/win32/SessionSource.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <ostream>

namespace kelvara::guard {

namespace {

constexpr std::int64_t kAskEveryMs = 5000;
// At the guard's end a thread still in a call is left to the process's end.
constexpr DWORD kEndWaitMs = 2000;

}  // namespace

struct SessionWatch::Shared {
  std::vector<SessionSource*> sources;
  HANDLE question = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE answer = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE quit = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> changed{true};
  std::mutex mutex;
  std::optional<std::vector<UserSession>> given;  // the last round's, until taken
  bool failed = false;
  // Each source's last answer, the thread's alone: a source that fails stands by it, and the
  // others' new answers count all the same.
  std::vector<std::optional<std::vector<UserSession>>> lastOf;

  ~Shared() {
    ::CloseHandle(question);
    ::CloseHandle(answer);
    ::CloseHandle(quit);
  }
};

SessionWatch::SessionWatch(std::vector<SessionSource*> sources, std::ostream& log)
    : shared_(std::make_shared<Shared>()), log_(log), report_(log) {
  shared_->sources = std::move(sources);
  shared_->lastOf.resize(shared_->sources.size());
  // The thread holds the shared state of its own: it may outlive the watch.
  thread_ = ::CreateThread(nullptr, 0, &SessionWatch::run, new std::shared_ptr<Shared>(shared_), 0, nullptr);
  if (thread_ == nullptr) report_.set("cannot ask for the sessions: no thread");
}

SessionWatch::~SessionWatch() {
  ::SetEvent(shared_->quit);
  if (thread_ != nullptr) {
    ::WaitForSingleObject(thread_, kEndWaitMs);
    ::CloseHandle(thread_);
  }
}

DWORD WINAPI SessionWatch::run(void* parameter) {
  const std::shared_ptr<Shared> shared = *static_cast<std::shared_ptr<Shared>*>(parameter);
  delete static_cast<std::shared_ptr<Shared>*>(parameter);
  const HANDLE waits[] = {shared->quit, shared->question};
  while (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
    std::vector<UserSession> round;
    bool failed = false;
    for (std::size_t i = 0; i < shared->sources.size(); ++i) {
      if (auto sessions = shared->sources[i]->sessions()) {
        shared->lastOf[i] = std::move(sessions);
      } else {
        failed = true;
      }
      if (const auto& last = shared->lastOf[i]) round.insert(round.end(), last->begin(), last->end());
    }
    {
      const std::lock_guard<std::mutex> lock(shared->mutex);
      shared->failed = failed;
      shared->given = std::move(round);
    }
    ::SetEvent(shared->answer);
  }
  return 0;
}

HANDLE SessionWatch::answered() const {
  return shared_->answer;
}

void SessionWatch::take() {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  asking_ = false;
  if (shared_->failed) {
    report_.set("cannot ask Windows for its sessions: the sessions it last gave still count");
  } else {
    report_.clear();
  }
  if (shared_->given) sessions_ = std::move(*shared_->given);
  shared_->given.reset();
}

void SessionWatch::second(std::int64_t nowMs) {
  const bool due = shared_->changed.exchange(false) || nowMs - askedAtMs_ >= kAskEveryMs;
  // One question at a time: a change meanwhile is asked of the next round.
  if (asking_) {
    if (due) shared_->changed = true;
    return;
  }
  if (!due) return;
  askedAtMs_ = nowMs;
  asking_ = true;
  ::SetEvent(shared_->question);
}

void SessionWatch::changed() {
  shared_->changed = true;
}

}  // namespace kelvara::guard
