#include "platform/linux/LinuxCalendar.h"

#include "platform/linux/ZoneFile.h"

#include <ctime>
#include <iostream>

namespace kelvara::platform {

LinuxCalendar::LinuxCalendar() : LinuxCalendar("/etc/localtime", std::cerr) {}

LinuxCalendar::LinuxCalendar(std::string zoneFile, std::ostream& log)
    : zoneFile_(std::move(zoneFile)), log_(log) {}

LocalDate LinuxCalendar::today() const {
  return dateAt(static_cast<long long>(std::time(nullptr)));
}

LocalDate LinuxCalendar::dateAt(long long utcSeconds) const {
  std::int32_t offset = 0;
  if (const auto zone = ZoneFile::read(zoneFile_)) {
    offset = zone->offsetAt(utcSeconds);
  } else if (!warned_) {
    warned_ = true;
    log_ << "Kelvara: cannot read the time zone " << zoneFile_ << "; the day is taken in UTC" << std::endl;
  }
  const long long local = utcSeconds + offset;
  const long long days = local / 86400 - (local % 86400 < 0 ? 1 : 0);
  const CivilDate date = civilFromDays(days);
  return {date.year, date.month, date.day};
}

}  // namespace kelvara::platform
