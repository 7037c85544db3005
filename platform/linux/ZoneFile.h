#pragma once

#include "platform/CivilDays.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::platform {

// A compiled time zone (TZif, as in /usr/share/zoneinfo): the offset from UTC at any moment,
// read from the transitions the file lists and, after the last one, from its POSIX TZ rule.
class ZoneFile {
 public:
  // Nothing when the file is missing, unreadable or not a zone file.
  static std::optional<ZoneFile> read(const std::string& path);
  static std::optional<ZoneFile> parse(const std::string& bytes);

  // Seconds east of UTC at the moment utcSeconds (seconds since 1970-01-01 UTC).
  std::int32_t offsetAt(std::int64_t utcSeconds) const;

 private:
  std::vector<std::int64_t> transitions_;
  std::vector<std::uint8_t> types_;    // the offset index in force from each transition on
  std::vector<std::int32_t> offsets_;  // the file's local time types
  std::optional<std::string> footer_;  // the POSIX TZ rule for times after the last transition
};

// The POSIX TZ rule, such as "CET-1CEST,M3.5.0,M10.5.0/3": seconds east of UTC at utcSeconds, or
// nothing when the text is no such rule.
std::optional<std::int32_t> posixRuleOffset(const std::string& rule, std::int64_t utcSeconds);

}  // namespace kelvara::platform
