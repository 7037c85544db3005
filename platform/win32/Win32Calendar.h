#pragma once

#include "platform/Calendar.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kelvara::platform {

class Win32Calendar : public Calendar {
 public:
  LocalDate today() const override;
  std::int64_t utcSeconds() const override;
  LocalDate dateAt(std::int64_t utcSeconds) const override;
  // The key name of the zone in force (GetDynamicTimeZoneInformation), which any user may change.
  std::string zoneName() const override;
  // By the zone's entry under the system's Time Zones key, which only administrators write, with
  // its rule for the moment's year.
  std::optional<LocalDate> dateIn(const std::string& zone, std::int64_t utcSeconds) const override;

 private:
  // The rule of one zone for one year, as last asked: the guard asks every second.
  struct Rule {
    std::string zone;
    WORD year = 0;
    TIME_ZONE_INFORMATION information{};
  };
  std::optional<TIME_ZONE_INFORMATION> ruleOf(const std::string& zone, WORD year) const;
  mutable std::optional<Rule> rule_;
};

}  // namespace kelvara::platform
