/*
 * Turns a UTC second into a local calendar date by adding the zone's offset for that moment and
 * cutting the sum into whole days. The parsed zone sits in mutable members with a stamp of the
 * file it came from, and each dateAt call checks that stamp.
 */
#include "platform/linux/LinuxCalendar.h"

#include "platform/linux/ZoneFile.h"

#include <sys/stat.h>

#include <ctime>
#include <iostream>

namespace kelvara::platform {

LinuxCalendar::LinuxCalendar() : LinuxCalendar("/etc/localtime", std::cerr) {}

LinuxCalendar::LinuxCalendar(std::string zoneFile, std::ostream& log)
    : zoneFile_(std::move(zoneFile)), log_(log) {}

LocalDate LinuxCalendar::today() const {
  return dateAt(utcSeconds());
}

std::int64_t LinuxCalendar::utcSeconds() const {
  return static_cast<std::int64_t>(std::time(nullptr));
}

const std::optional<ZoneFile>& LinuxCalendar::zone() const {
  struct stat file {};
  std::optional<std::array<long long, 5>> stamp;
  // Followed through its link, as the system reads it: a new zone is a new link, or a new file.
  if (::stat(zoneFile_.c_str(), &file) == 0)
    stamp = {static_cast<long long>(file.st_dev), static_cast<long long>(file.st_ino),
             static_cast<long long>(file.st_size), static_cast<long long>(file.st_mtim.tv_sec),
             static_cast<long long>(file.st_mtim.tv_nsec)};
  if (!stamp || stamp != zoneStamp_) {
    zone_ = ZoneFile::read(zoneFile_);
    // A failed read leaves no stamp, so the next call tries the file again.
    zoneStamp_ = zone_ ? stamp : std::nullopt;
  }
  return zone_;
}

LocalDate LinuxCalendar::dateAt(std::int64_t utcSeconds) const {
  std::int32_t offset = 0;
  if (const auto& zone = this->zone()) {
    offset = zone->offsetAt(utcSeconds);
  } else if (!warned_) {
    warned_ = true;
    log_ << "Kelvara: cannot read the time zone " << zoneFile_ << "; the day is taken in UTC" << std::endl;
  }
  // At an offset of 7200, second 81000 (22:30 UTC) becomes 88200, which lies in day 1: the local
  // date is 1970-01-02.
  const CivilDate date = civilFromDays(floorDiv(utcSeconds + offset, 86400));
  return {date.year, date.month, date.day};
}

}  // namespace kelvara::platform
