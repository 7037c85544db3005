#include "guard/KeptZoneCalendar.h"

namespace kelvara::guard {

bool KeptZoneCalendar::keep(const std::string& zone) {
  zone_ = zone;
  known_ = !zone.empty() && machine_.dateIn(zone, machine_.utcSeconds()).has_value();
  return known_;
}

platform::LocalDate KeptZoneCalendar::dateAt(std::int64_t utcSeconds) const {
  if (known_)
    if (const auto date = machine_.dateIn(zone_, utcSeconds)) return *date;
  return machine_.dateAt(utcSeconds);
}

}  // namespace kelvara::guard
