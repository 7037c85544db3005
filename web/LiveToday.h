#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace kelvara::web {

// The day as the event streams send it: one loop asks the guard once a second and at each of its
// Changed signals, and every open stream waits here for the next, however many phones listen.
class LiveToday {
 public:
  void publish(const std::string& shown);
  // After the version a stream last sent: the next one, or the same when none came within
  // timeout or when closing. Returns the version it gives.
  std::uint64_t next(std::uint64_t after, std::chrono::milliseconds timeout, std::string& shown);
  void close();
  bool closed() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::string shown_;
  std::uint64_t version_ = 0;
  bool closed_ = false;
};

}  // namespace kelvara::web
