#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kelvara::guard {

// How often each account may call the guard: a bucket of calls per account that fills again at a
// steady rate, so that a burst (a window opening, a page loading) passes and a flood is refused
// before it costs the guard anything. One account's flood empties its own bucket, never another's.
// The refused calls are counted, for one line of the log a minute per account at most.
class CallerRateLimit {
 public:
  struct Limits {
    int burst = 100;             // calls at once from a full bucket
    int perSecond = 20;          // calls a second, on and on
    std::size_t accounts = 256;  // kept at most; a full bucket is as good as none
  };
  // The refused calls of one account since its last line.
  struct Refused {
    std::uint32_t caller = 0;
    std::uint64_t calls = 0;
  };
  static constexpr std::int64_t kLineEveryMs = 60000;

  CallerRateLimit() = default;
  explicit CallerRateLimit(Limits limits) : limits_(limits) {}

  // True when the caller may call now (the call is taken from its bucket); false: refused and counted.
  bool take(std::uint32_t caller, std::int64_t nowMs);
  // The refusals due on the log: an account's first at once, then at most one line a minute for
  // each account. What is given starts again from zero.
  std::optional<Refused> due(std::uint32_t caller, std::int64_t nowMs);
  std::vector<Refused> due(std::int64_t nowMs);

  std::size_t kept() const { return buckets_.size(); }

 private:
  struct Bucket {
    std::int64_t milliCalls = 0;  // a thousandth of a call: refilled each millisecond
    std::int64_t atMs = 0;
    std::uint64_t refused = 0;
    bool lined = false;  // a line of its refusals was written, at lineAtMs
    std::int64_t lineAtMs = 0;
  };
  void refill(Bucket& bucket, std::int64_t nowMs) const;
  static std::optional<Refused> due(std::uint32_t caller, Bucket& bucket, std::int64_t nowMs);
  void makeRoom(std::int64_t nowMs);

  Limits limits_;
  std::map<std::uint32_t, Bucket> buckets_;
};

}  // namespace kelvara::guard
