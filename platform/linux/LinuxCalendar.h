#pragma once

#include "platform/Calendar.h"
#include "platform/linux/ZoneFile.h"

#include <array>
#include <iosfwd>
#include <optional>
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
  std::int64_t utcSeconds() const override;
  LocalDate dateAt(std::int64_t utcSeconds) const override;

 private:
  // The zone file as last read, kept while the file at the name is the same one: the guard asks
  // every second.
  const std::optional<ZoneFile>& zone() const;

  std::string zoneFile_;
  std::ostream& log_;
  mutable bool warned_ = false;
  mutable std::optional<ZoneFile> zone_;
  mutable std::optional<std::array<long long, 5>> zoneStamp_;
};

}  // namespace kelvara::platform
