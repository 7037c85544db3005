#include "db/WorkBounds.h"

#include <sqlite3.h>

#include <thread>

namespace kelvara::db {

namespace {

// The progress handler runs after this many instructions; cheap enough, and fine enough for
// a bound of milliseconds.
constexpr int kStepsPerCall = 1000;
constexpr auto kLockPoll = std::chrono::milliseconds(5);

}  // namespace

void WorkBounds::attach(sqlite3* db) {
  sqlite3_progress_handler(db, kStepsPerCall, &WorkBounds::onProgress, this);
  sqlite3_busy_handler(db, &WorkBounds::onBusy, this);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, limits_.largestValue);
  sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, limits_.longestStatement);
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_limit(db, SQLITE_LIMIT_TRIGGER_DEPTH, 1);
  sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, 100);
  sqlite3_limit(db, SQLITE_LIMIT_COMPOUND_SELECT, 8);
  sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 256);
  begin();
}

void WorkBounds::begin() {
  begun_ = Clock::now();
  waited_ = {};
  thousands_ = 0;
  overran_ = false;
}

std::chrono::milliseconds WorkBounds::worked() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun_ - waited_);
}

int WorkBounds::onProgress(void* self) {
  auto& bounds = *static_cast<WorkBounds*>(self);
  ++bounds.thousands_;
  if (bounds.thousands_ > bounds.limits_.thousandSteps || bounds.worked().count() > bounds.limits_.workMs)
    bounds.overran_ = true;
  return bounds.overran_ ? 1 : 0;
}

// Waits in small steps, and not beyond the piece of work's share of waiting.
int WorkBounds::onBusy(void* self, int /*times*/) {
  auto& bounds = *static_cast<WorkBounds*>(self);
  if (bounds.waited_ + kLockPoll > std::chrono::milliseconds(bounds.limits_.lockWaitMs)) return 0;
  const auto before = Clock::now();
  std::this_thread::sleep_for(kLockPoll);
  bounds.waited_ += Clock::now() - before;
  return 1;
}

}  // namespace kelvara::db
