#pragma once

#include "platform/Calendar.h"
#include "platform/CivilDays.h"

#include <cstdint>
#include <optional>

namespace kelvara::test {

// A date set by hand (its noon is the moment), or a UTC clock set by hand in a zone of a fixed
// offset that a test may change as a user changes the machine's zone.
class FakeCalendar : public platform::Calendar {
 public:
  platform::LocalDate today() const override { return utc ? dateAt(*utc) : date; }
  std::int64_t utcSeconds() const override {
    return utc ? *utc
               : platform::daysFromCivil(date.year, date.month, date.day) * 86400 + 43200 - offsetSeconds;
  }
  platform::LocalDate dateAt(std::int64_t seconds) const override {
    const auto civil = platform::civilFromDays(platform::floorDiv(seconds + offsetSeconds, 86400));
    return {civil.year, civil.month, civil.day};
  }

  platform::LocalDate date{2026, 12, 15};
  std::optional<std::int64_t> utc;
  int offsetSeconds = 0;  // east of UTC
};

}  // namespace kelvara::test
