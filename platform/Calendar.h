#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kelvara::platform {

struct LocalDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

// The machine's calendar: its clock in UTC and its time zone as the system has it now (not the
// process's).
class Calendar {
 public:
  virtual ~Calendar() = default;
  virtual LocalDate today() const = 0;
  // Seconds since 1970-01-01 UTC.
  virtual std::int64_t utcSeconds() const = 0;
  // The local date at a moment, in the machine's time zone as it stands now.
  virtual LocalDate dateAt(std::int64_t utcSeconds) const = 0;

  // The name the system gives the zone in force now (on Windows its key name, "W. Europe
  // Standard Time"); empty where only an administrator sets the machine's zone (Linux): there the
  // dates follow the machine's zone, whatever it is.
  virtual std::string zoneName() const { return {}; }
  // The local date at a moment in the zone of that name, whatever zone is in force; nothing when
  // the system knows no zone of that name.
  virtual std::optional<LocalDate> dateIn(const std::string& /*zone*/, std::int64_t /*utcSeconds*/) const {
    return std::nullopt;
  }
};

}  // namespace kelvara::platform
