#pragma once

#include <chrono>
#include <cstdint>

struct sqlite3;

namespace kelvara::db {

// What one piece of work on a file that anyone may write may cost. A statement that goes past
// its steps or its working time is interrupted (a view that never ends, a trigger, an index over
// an expression); a lock that another connection holds is waited for only so long. The time spent
// waiting for a lock is not working time, so that a busy store is told apart from a damaged one.
struct WorkLimits {
  int workMs = 100;
  int lockWaitMs = 250;
  // Virtual machine instructions, counted in thousands.
  int thousandSteps = 1000;
  // The largest text or blob a statement may make, and the longest statement (SQLite's own limits).
  int largestValue = 64 * 1024;
  int longestStatement = 16 * 1024;
  // Pages the file may grow to by the connection's own writes.
  int mostPages = 1024;
};

// Installs the limits on one connection and keeps the clock of its current piece of work.
class WorkBounds {
 public:
  explicit WorkBounds(WorkLimits limits) : limits_(limits) {}
  WorkBounds(const WorkBounds&) = delete;
  WorkBounds& operator=(const WorkBounds&) = delete;

  // On a connection just opened; the work begins now.
  void attach(sqlite3* db);
  // A new piece of work: its clock and its steps from zero.
  void begin();
  // The last statement was interrupted by these bounds, not by a lock.
  bool overran() const { return overran_; }
  const WorkLimits& limits() const { return limits_; }

 private:
  using Clock = std::chrono::steady_clock;
  static int onProgress(void* self);
  static int onBusy(void* self, int times);
  std::chrono::milliseconds worked() const;

  WorkLimits limits_;
  Clock::time_point begun_{};
  Clock::duration waited_{};
  std::int64_t thousands_ = 0;
  bool overran_ = false;
};

}  // namespace kelvara::db
