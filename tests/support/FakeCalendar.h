#pragma once

#include "platform/Calendar.h"
#include "platform/CivilDays.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kelvara::test {

// A date set by hand (its noon is the moment), or a UTC clock set by hand in a zone of a fixed
// offset that a test may change as a user changes the machine's zone. With zones, the machine
// names its zones as Windows does, and dates in any zone it knows are asked of it.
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

  std::string zoneName() const override { return zone; }
  std::optional<platform::LocalDate> dateIn(const std::string& name, std::int64_t seconds) const override {
    const auto found = zones.find(name);
    if (found == zones.end()) return std::nullopt;
    const auto civil = platform::civilFromDays(platform::floorDiv(seconds + found->second, 86400));
    return platform::LocalDate{civil.year, civil.month, civil.day};
  }
  // The machine's zone set to one it knows, as a user sets it.
  void setZone(const std::string& name) {
    zone = name;
    offsetSeconds = zones.at(name);
  }

  platform::LocalDate date{2026, 12, 15};
  std::optional<std::int64_t> utc;
  int offsetSeconds = 0;  // east of UTC
  std::string zone;       // the zone in force by its name; empty: the machine names none (as on Linux)
  std::map<std::string, int> zones;  // the zones the machine knows, with their offsets east of UTC
};

}  // namespace kelvara::test
