#include "guard/DayEnd.h"

#include "platform/CivilDays.h"

#include <tuple>

namespace kelvara::guard {

namespace {

// No zone is further than 14 h from UTC: the date's end lies within this of its UTC midnight.
constexpr std::int64_t kWidestOffset = 30 * 3600;

}  // namespace

bool DayEnd::before(const platform::LocalDate& a, const platform::LocalDate& b) {
  return std::tie(a.year, a.month, a.day) < std::tie(b.year, b.month, b.day);
}

// By halving, asking the calendar only for dates: whatever rule the zone follows (daylight
// saving, half hours) the answer is the calendar's own, to the second.
std::int64_t DayEnd::of(const platform::Calendar& calendar, const platform::LocalDate& date) {
  const std::int64_t utcMidnight = (platform::daysFromCivil(date.year, date.month, date.day) + 1) * 86400;
  std::int64_t within = utcMidnight - kWidestOffset;  // still the date, or before it
  std::int64_t past = utcMidnight + kWidestOffset;    // past the date
  while (past - within > 1) {
    const std::int64_t middle = within + (past - within) / 2;
    if (before(date, calendar.dateAt(middle))) {
      past = middle;
    } else {
      within = middle;
    }
  }
  return past;
}

}  // namespace kelvara::guard
