#include "web/LiveToday.h"

namespace kelvara::web {

void LiveToday::join() {
  std::lock_guard lock(mutex_);
  if (listeners_++ == 0 && !shown_.empty()) {
    shown_.clear();
    ++version_;
  }
}

void LiveToday::leave() {
  std::lock_guard lock(mutex_);
  if (listeners_ > 0) --listeners_;
}

bool LiveToday::listened() const {
  std::lock_guard lock(mutex_);
  return listeners_ > 0;
}

void LiveToday::publish(const std::string& shown) {
  {
    std::lock_guard lock(mutex_);
    // The same day twice is no news: a stream sends only what changed.
    if (shown == shown_) return;
    shown_ = shown;
    ++version_;
  }
  arrived_.notify_all();
}

std::uint64_t LiveToday::next(std::uint64_t after, std::chrono::milliseconds timeout, std::string& shown) {
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, timeout, [&] { return closed_ || version_ != after; });
  shown = shown_;
  return version_;
}

void LiveToday::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  arrived_.notify_all();
}

bool LiveToday::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace kelvara::web
