#pragma once

#include "platform/Calendar.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kelvara::guard {

// The calendar the guard counts its days by: the dates in the time zone its ledger keeps (the
// one in force when the guard first started), whatever zone a session sets later. On Windows
// any user may set the zone: at 23:00 a move to UTC+14 must not bring a second day. Where the
// machine names no zone (Linux, where only root sets it), or knows no zone of the kept name, the
// dates are the machine's zone's as it stands.
class KeptZoneCalendar : public platform::Calendar {
 public:
  explicit KeptZoneCalendar(const platform::Calendar& machine) : machine_(machine) {}

  // From now on the dates in that zone; false (the machine's zone then) when the machine knows
  // no zone of that name.
  bool keep(const std::string& zone);
  const std::string& kept() const { return zone_; }
  bool keeping() const { return known_; }
  // The zone in force on the machine now.
  std::string machineZone() const { return machine_.zoneName(); }

  platform::LocalDate today() const override { return dateAt(utcSeconds()); }
  std::int64_t utcSeconds() const override { return machine_.utcSeconds(); }
  platform::LocalDate dateAt(std::int64_t utcSeconds) const override;
  std::string zoneName() const override { return known_ ? zone_ : machine_.zoneName(); }
  std::optional<platform::LocalDate> dateIn(const std::string& zone, std::int64_t utcSeconds) const override {
    return machine_.dateIn(zone, utcSeconds);
  }

 private:
  const platform::Calendar& machine_;
  std::string zone_;
  bool known_ = false;
};

}  // namespace kelvara::guard
