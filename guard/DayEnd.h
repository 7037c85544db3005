#pragma once

#include "platform/Calendar.h"

#include <cstdint>

namespace kelvara::guard {

// When a local date ends: the first moment (seconds since 1970 UTC) whose local date, in the
// calendar's time zone as it stands now, is past it. Taken when a day begins and kept, it is the
// end of the day the guard counts whatever zone the machine is set to later: on Windows any user
// may change the zone, and a zone moved east must not bring the next day early.
class DayEnd {
 public:
  static std::int64_t of(const platform::Calendar& calendar, const platform::LocalDate& date);
  // a before b, by year, month and day.
  static bool before(const platform::LocalDate& a, const platform::LocalDate& b);
};

}  // namespace kelvara::guard
