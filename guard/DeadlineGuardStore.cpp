#include "guard/DeadlineGuardStore.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <sstream>
#include <system_error>

namespace kelvara::guard {

// What the loop and the store's thread share. The thread holds it too, so that a call held past
// the guard's end still writes into memory that is there.
struct DeadlineGuardStore::Shared {
  std::mutex mutex;
  std::condition_variable toThread;
  std::condition_variable toLoop;
  std::function<void(Shared&)> call;  // given, not yet taken by the thread
  bool running = false;               // taken, not yet returned
  bool quit = false;
  // The store's own lines: the thread's alone while a call runs, the loop's otherwise.
  std::ostringstream lines;
  std::shared_ptr<GuardStore> store;
  StoreReading reading;
  bool done = false;
};

DeadlineGuardStore::DeadlineGuardStore(const Make& make, std::ostream& log, std::int64_t deadlineMs)
    : shared_(std::make_shared<Shared>()), log_(log), deadlineMs_(deadlineMs), report_(log) {
  shared_->store = make(shared_->lines);
  try {
    thread_ = std::thread(&DeadlineGuardStore::work, shared_);
  } catch (const std::system_error& error) {
    report_.set(std::string("the store cannot be reached: no thread for it: ") + error.what());
  }
}

DeadlineGuardStore::~DeadlineGuardStore() {
  bool running = false;
  {
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->quit = true;
    shared_->call = nullptr;
    running = shared_->running;
    if (!running) takeLines();
  }
  shared_->toThread.notify_all();
  if (!thread_.joinable()) return;
  // A call held for good is left to the process's end; it holds what it touches.
  if (running) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void DeadlineGuardStore::work(std::shared_ptr<Shared> shared) {
  std::unique_lock<std::mutex> lock(shared->mutex);
  for (;;) {
    shared->toThread.wait(lock, [&] { return shared->quit || shared->call; });
    if (shared->quit) return;
    const auto call = std::move(shared->call);
    shared->call = nullptr;
    shared->running = true;
    lock.unlock();
    call(*shared);
    lock.lock();
    shared->running = false;
    shared->toLoop.notify_all();
  }
}

// With the mutex held and no call running.
void DeadlineGuardStore::takeLines() {
  const std::string lines = shared_->lines.str();
  if (lines.empty()) return;
  log_ << lines << std::flush;
  shared_->lines.str("");
  shared_->lines.clear();
}

bool DeadlineGuardStore::held() const {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->running;
}

DeadlineGuardStore::Outcome DeadlineGuardStore::run(std::function<void(Shared&)> call) {
  std::unique_lock<std::mutex> lock(shared_->mutex);
  if (shared_->running) return Outcome::Held;
  if (!thread_.joinable()) return Outcome::NotStarted;
  takeLines();
  shared_->call = std::move(call);
  shared_->toThread.notify_one();
  const bool returned = shared_->toLoop.wait_for(lock, std::chrono::milliseconds(deadlineMs_),
                                                 [&] { return !shared_->call && !shared_->running; });
  if (returned) {
    takeLines();
    return Outcome::Returned;
  }
  // Not taken in time (a machine that busy): nothing holds the file, the call is withdrawn.
  if (shared_->call) {
    shared_->call = nullptr;
    return Outcome::NotStarted;
  }
  damaged_ = true;
  report_.set("a call on the store has not returned within " + std::to_string(deadlineMs_) +
              " ms: something holds its file (an oplock, an open without sharing): the count goes on from "
              "the ledger, "
              "and a new store is made once the file is free");
  return Outcome::Held;
}

StoreReading DeadlineGuardStore::read() {
  StoreReading reading;
  if (damaged_) {
    reading.problem = "the store was held past the guard's wait";
    return reading;
  }
  switch (run([](Shared& shared) { shared.reading = shared.store->read(); })) {
    case Outcome::Returned: {
      const std::lock_guard<std::mutex> lock(shared_->mutex);
      return shared_->reading;
    }
    case Outcome::NotStarted:
      reading.state = StoreReading::State::Busy;
      reading.problem = "the store's thread did not take the call in time";
      return reading;
    case Outcome::Held:
      break;
  }
  reading.problem = "the store was held past the guard's wait";
  return reading;
}

bool DeadlineGuardStore::write(std::function<void(Shared&)> call) {
  if (damaged_ || run(std::move(call)) != Outcome::Returned) return false;
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->done;
}

bool DeadlineGuardStore::writeRemaining(const std::string& remaining) {
  return write([remaining](Shared& shared) { shared.done = shared.store->writeRemaining(remaining); });
}

bool DeadlineGuardStore::putBack(const LoadedSettings& row) {
  return write([row](Shared& shared) { shared.done = shared.store->putBack(row); });
}

// The one call a damaged store takes: a new file in place of the one that was held.
bool DeadlineGuardStore::replace(const LoadedSettings& row) {
  if (run([row](Shared& shared) { shared.done = shared.store->replace(row); }) != Outcome::Returned)
    return false;
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  if (!shared_->done) return false;
  damaged_ = false;
  report_.clear();
  return true;
}

}  // namespace kelvara::guard
