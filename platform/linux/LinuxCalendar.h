#pragma once

#include "platform/Calendar.h"

#include <iosfwd>
#include <string>

namespace kelvara::platform {

// The machine's local date, from its zone file and not from the process's TZ: a child's
// TZ=Pacific/Kiritimati must not make tomorrow come early. The same for every user.
class LinuxCalendar : public Calendar {
 public:
  LinuxCalendar();
  // A missing or unreadable zone file means UTC, said once on log.
  LinuxCalendar(std::string zoneFile, std::ostream& log);

  LocalDate today() const override;
  LocalDate dateAt(long long utcSeconds) const;

 private:
  std::string zoneFile_;
  std::ostream& log_;
  mutable bool warned_ = false;
};

}  // namespace kelvara::platform
