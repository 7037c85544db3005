#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace kelvara::web {

// The day as the event streams send it: one loop asks the guard once a second and at each of its
// Changed signals while a stream is open, and every open stream waits here for the next, however
// many phones listen.
class LiveToday {
 public:
  // A stream opens or ends. The first to open after none were has nothing old to send: the day
  // kept from before may be hours old.
  void join();
  void leave();
  bool listened() const;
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
  int listeners_ = 0;
};

}  // namespace kelvara::web
