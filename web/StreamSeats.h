#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kelvara::web {

// The event streams' seats, kept by pairing: each pairing has kPerPairing of its own, so that
// neither a flood nor another phone can take them, and a phone's new stream takes the seat of its
// own oldest (a tab reloaded, a network changed) rather than wait for it to be found dead. kMost
// bounds them all, each holding a serving thread: room for every pairing the guard keeps (ten)
// to have all of its own.
class StreamSeats {
 public:
  static constexpr std::size_t kPerPairing = 6;
  static constexpr std::size_t kMost = 64;

  using Id = std::uint64_t;
  struct Seat {
    bool seated = false;
    std::optional<Id> ends;  // the pairing's oldest stream, to end for this one
    bool operator==(const Seat&) const = default;
  };

  Seat take(const std::string& pairing, Id id);
  void leave(Id id);
  std::size_t size() const { return pairings_.size(); }

 private:
  std::map<Id, std::string> pairings_;  // ids grow: the lowest of a pairing is its oldest
};

}  // namespace kelvara::web
