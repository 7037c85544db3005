#include "web/StreamSeats.h"

namespace kelvara::web {

StreamSeats::Seat StreamSeats::take(const std::string& pairing, Id id) {
  std::optional<Id> oldest;
  std::size_t held = 0;
  for (const auto& [seated, of] : pairings_) {
    if (of != pairing) continue;
    if (!oldest) oldest = seated;
    ++held;
  }
  Seat seat;
  if (held >= kPerPairing) {
    seat.ends = oldest;
    pairings_.erase(*oldest);
  } else if (pairings_.size() >= kMost) {
    return seat;
  }
  pairings_[id] = pairing;
  seat.seated = true;
  return seat;
}

void StreamSeats::leave(Id id) {
  pairings_.erase(id);
}

}  // namespace kelvara::web
