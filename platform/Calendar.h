#pragma once

#include <cstdint>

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
};

}  // namespace kelvara::platform
