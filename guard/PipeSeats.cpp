#include "guard/PipeSeats.h"

namespace kelvara::guard {

PipeSeats::Admission PipeSeats::admit(std::uint64_t serial, const Client& client, std::int64_t nowMs) {
  if (heldBy(client.account) >= limits_.perAccount) return Admission::AccountFull;
  // The standard accounts together leave the reserved seats free.
  const std::size_t open = client.administrator
                               ? limits_.seats
                               : (limits_.seats > limits_.reserved ? limits_.seats - limits_.reserved : 0);
  if ((client.administrator ? held() : heldByStandard()) >= open || held() >= limits_.seats)
    return Admission::SeatsFull;
  connections_[serial] = Connection{client, nowMs, false, std::nullopt};
  return Admission::Admitted;
}

void PipeSeats::heard(std::uint64_t serial, bool wholeMessage, bool partLeft, std::int64_t nowMs) {
  const auto found = connections_.find(serial);
  if (found == connections_.end()) return;
  Connection& connection = found->second;
  if (wholeMessage) connection.spoke = true;
  // A message begun is timed from its first bytes: one byte a second does not keep it waiting.
  if (!partLeft) {
    connection.partSinceMs.reset();
  } else if (!connection.partSinceMs || wholeMessage) {
    connection.partSinceMs = nowMs;
  }
}

void PipeSeats::ended(std::uint64_t serial) {
  connections_.erase(serial);
}

std::vector<std::uint64_t> PipeSeats::overdue(std::int64_t nowMs) const {
  std::vector<std::uint64_t> due;
  for (const auto& [serial, connection] : connections_) {
    const bool silent = !connection.spoke && nowMs - connection.connectedMs >= limits_.quietMs;
    const bool unfinished = connection.partSinceMs && nowMs - *connection.partSinceMs >= limits_.quietMs;
    if (silent || unfinished) due.push_back(serial);
  }
  return due;
}

std::size_t PipeSeats::heldBy(std::uint32_t account) const {
  std::size_t count = 0;
  for (const auto& [serial, connection] : connections_)
    if (connection.client.account == account) ++count;
  return count;
}

std::size_t PipeSeats::heldByStandard() const {
  std::size_t count = 0;
  for (const auto& [serial, connection] : connections_)
    if (!connection.client.administrator) ++count;
  return count;
}

}  // namespace kelvara::guard
