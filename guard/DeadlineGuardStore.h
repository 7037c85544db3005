#pragma once

#include "guard/ConditionReport.h"
#include "guard/GuardStore.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <thread>

namespace kelvara::guard {

// The store as the loop reaches it where any user may hold its file so that opening or reading it
// waits (an oplock, an open without sharing): every call runs on a thread of its own, and the
// loop waits for it a short while at most. A call that outlasts its wait is left where it hangs
// and the store counts as damaged: it reads as Unreadable and takes no write, so the guard counts
// from its ledger; once the held call has returned, the next replace() makes a new store. No
// second call starts while one is held.
class DeadlineGuardStore : public GuardStore {
 public:
  static constexpr std::int64_t kDeadlineMs = 1000;

  // make: the store the calls run on, given the log it is to write to. It and everything it uses
  // must be its own, since a call held for good outlives this object (and the thread with it).
  using Make = std::function<std::shared_ptr<GuardStore>(std::ostream& log)>;
  DeadlineGuardStore(const Make& make, std::ostream& log, std::int64_t deadlineMs = kDeadlineMs);
  ~DeadlineGuardStore() override;
  DeadlineGuardStore(const DeadlineGuardStore&) = delete;
  DeadlineGuardStore& operator=(const DeadlineGuardStore&) = delete;

  StoreReading read() override;
  bool writeRemaining(const std::string& remaining) override;
  bool putBack(const LoadedSettings& row) override;
  bool replace(const LoadedSettings& row) override;

  // A call went past its wait and has not returned yet.
  bool held() const;
  // Damaged: no call is trusted until a new store is made.
  bool damaged() const { return damaged_; }

 private:
  struct Shared;
  enum class Outcome { Returned, Held, NotStarted };
  // The call on the store's thread; what it finds goes into Shared, never into the caller's frame,
  // which a held call outlives.
  Outcome run(std::function<void(Shared&)> call);
  bool write(std::function<void(Shared&)> call);
  void takeLines();
  static void work(std::shared_ptr<Shared> shared);

  std::shared_ptr<Shared> shared_;
  std::ostream& log_;
  std::int64_t deadlineMs_;
  ConditionReport report_;
  bool damaged_ = false;
  std::thread thread_;
};

}  // namespace kelvara::guard
