#pragma once

#include "guard/GuardStore.h"
#include "tests/support/FakeGuardStore.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <set>
#include <string>

namespace kelvara::test {

// The store in memory, whose calls a child can hold where they start, as an open waits on the
// holder of an oplock: until let go. Its calls come from the store's own thread and run under its
// mutex; the test looks at it through the accessors.
class HoldingGuardStore : public guard::GuardStore {
 public:
  explicit HoldingGuardStore(std::ostream& log) : log_(log) {}

  guard::StoreReading read() override {
    return call<guard::StoreReading>("read", [this] { return store_.read(); });
  }
  bool writeRemaining(const std::string& remaining) override {
    return call<bool>("writeRemaining", [&] { return store_.writeRemaining(remaining); });
  }
  bool putBack(const LoadedSettings& row) override {
    return call<bool>("putBack", [&] { return store_.putBack(row); });
  }
  bool replace(const LoadedSettings& row) override {
    return call<bool>("replace", [&] { return store_.replace(row); });
  }

  // The calls of these names wait from now on; empty: every call.
  void hold(std::set<std::string> calls = {}) {
    const std::lock_guard<std::mutex> lock(mutex_);
    holding_ = true;
    held_ = std::move(calls);
  }
  void letGo() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      holding_ = false;
    }
    changed_.notify_all();
  }
  // True once no call is inside the store (bounded: a test never waits for ever).
  bool waitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return inside_ == 0; });
  }
  // A call is waiting where it was held.
  bool waitHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return waiting_ > 0; });
  }
  // What the store holds; a held call does not touch it while it waits.
  template <typename Look>
  auto look(const Look& look) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return look(store_);
  }
  int reached() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return reached_;
  }

  // Before the first call only.
  FakeGuardStore& setUp() { return store_; }

  bool say = false;  // each call writes a line to the store's log

 private:
  template <typename Result, typename Call>
  Result call(const std::string& name, const Call& run) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++reached_;
    ++inside_;
    if (holding_ && (held_.empty() || held_.count(name) != 0)) {
      ++waiting_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !holding_; });
      --waiting_;
    }
    if (say) log_ << "store: " << name << std::endl;
    Result result = run();
    --inside_;
    changed_.notify_all();
    return result;
  }

  std::ostream& log_;
  std::mutex mutex_;
  std::condition_variable changed_;
  FakeGuardStore store_;
  bool holding_ = false;
  std::set<std::string> held_;
  int reached_ = 0;
  int inside_ = 0;
  int waiting_ = 0;
};

}  // namespace kelvara::test
