#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelvara::web {

// The page's open connections as its front keeps them, and what each may still take of the
// page's time. None holds a serving thread while it waits: a connection gets one only with a whole
// request. Bounds:
// - at most kMostPerAddress from one address, kMost in all; a new one beyond kMost makes room by
//   closing the stalest waiting connection of the machine that holds the most of them (every
//   loopback address is one machine), never a paired phone's nor one being served;
// - a request's head whole within kHeadMs of the connection's start or of its first byte;
// - between requests kIdleMs, or kTrustedIdleMs once a paired phone's token came on it;
// - an answer taken by the peer within kFlushMs; a closing one's peer done within kLingerMs.
// An event stream has no deadline: it ends when its peer stops taking what it sends.
class ConnectionBook {
 public:
  static constexpr std::size_t kMost = 256;
  static constexpr std::size_t kMostPerAddress = 16;
  static constexpr std::int64_t kHeadMs = 5000;
  static constexpr std::int64_t kIdleMs = 5000;
  static constexpr std::int64_t kTrustedIdleMs = 60'000;
  static constexpr std::int64_t kFlushMs = 10'000;
  // A connection closed after its answer: what its peer still sends is read and dropped this long,
  // so that the answer is not lost to a reset.
  static constexpr std::int64_t kLingerMs = 2000;

  using Id = std::uint64_t;
  enum class State { Waiting, Serving, Flushing, Streaming };

  // Room for a new connection from address: false when that address has enough, or all others
  // may stay; in closeFirst the ones to close to make room.
  bool open(Id id, const std::string& address, std::int64_t nowMs, std::vector<Id>& closeFirst);
  // The first bytes of a request came.
  void heard(Id id, std::int64_t nowMs);
  // A whole request went to a serving thread.
  void serving(Id id);
  // Its answer is all written, and being sent.
  void flushing(Id id, std::int64_t nowMs);
  // Its answer is sent and it is closing.
  void closing(Id id, std::int64_t nowMs);
  // Its answer is sent: the next request may come.
  void waiting(Id id, std::int64_t nowMs);
  void streaming(Id id);
  // A paired phone's token came on it.
  void trust(Id id);
  void close(Id id);

  // The ones past their deadline.
  std::vector<Id> due(std::int64_t nowMs) const;
  std::size_t size() const { return entries_.size(); }
  std::size_t from(const std::string& address) const;
  bool contains(Id id) const { return entries_.contains(id); }

 private:
  struct Entry {
    std::string address;
    std::string host;
    State state = State::Waiting;
    std::int64_t sinceMs = 0;  // in this state
    std::int64_t dueMs = 0;
    bool heard = false;
    bool trusted = false;
  };
  bool closable(const Entry& entry) const;

  std::map<Id, Entry> entries_;
};

}  // namespace kelvara::web
