#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kelvara::guard {

// Who holds the doors of a connection-based channel (the pipe on Windows), and for how long. Each
// account holds a share of the seats at most; the last few seats are the administrators' and the
// system's alone, so that the parent's command always finds one however the standard accounts fill
// the rest (a per-account share alone cannot promise that: a child with two accounts, or two
// children, fill it together). A connection that says nothing after its connect, or leaves a
// message half sent, is let go after a few seconds: a held door must be one that talks.
class PipeSeats {
 public:
  struct Limits {
    std::size_t seats = 24;
    std::size_t reserved = 4;  // taken by administrators alone
    std::size_t perAccount = 8;
    std::int64_t quietMs = 5000;  // from the connect to its first whole message, and for a message begun
  };
  struct Client {
    std::uint32_t account = 0;
    bool administrator = false;  // an Administrators member (elevated or not) or the system itself
  };
  enum class Admission { Admitted, AccountFull, SeatsFull };

  PipeSeats() = default;
  explicit PipeSeats(Limits limits) : limits_(limits) {}

  // A new connection, by a serial never given before: whether it may stay (a refused one is not kept).
  Admission admit(std::uint64_t serial, const Client& client, std::int64_t nowMs);
  // What the connection sent was read: whole messages among it or not, and part of one left over.
  void heard(std::uint64_t serial, bool wholeMessage, bool partLeft, std::int64_t nowMs);
  void ended(std::uint64_t serial);
  // The connections to let go now, quiet too long.
  std::vector<std::uint64_t> overdue(std::int64_t nowMs) const;

  std::size_t held() const { return connections_.size(); }
  std::size_t heldBy(std::uint32_t account) const;
  const Limits& limits() const { return limits_; }

 private:
  struct Connection {
    Client client;
    std::int64_t connectedMs = 0;
    bool spoke = false;
    std::optional<std::int64_t> partSinceMs;
  };
  std::size_t heldByStandard() const;

  Limits limits_;
  std::map<std::uint64_t, Connection> connections_;
};

}  // namespace kelvara::guard
