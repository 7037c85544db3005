#include "platform/win32/Win32Calendar.h"

#include "platform/win32/WideText.h"

#include <windows.h>

#include <cstring>

namespace kelvara::platform {

namespace {

// FILETIME counts 100 ns from 1601-01-01 UTC.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
constexpr const wchar_t* kZones = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\";

// The registry's TZI value: a zone's rule, as the Time Zones key keeps it.
struct ZoneRule {
  LONG bias;
  LONG standardBias;
  LONG daylightBias;
  SYSTEMTIME standardDate;
  SYSTEMTIME daylightDate;
};

bool systemTimeOf(std::int64_t utcSeconds, SYSTEMTIME& utc) {
  const auto ticks = static_cast<ULONGLONG>((utcSeconds + kSecondsFrom1601To1970) * kTicksPerSecond);
  const FILETIME moment{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  return ::FileTimeToSystemTime(&moment, &utc);
}

}  // namespace

LocalDate Win32Calendar::today() const {
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  return {local.wYear, local.wMonth, local.wDay};
}

std::int64_t Win32Calendar::utcSeconds() const {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  const auto ticks =
      static_cast<std::int64_t>(static_cast<ULONGLONG>(now.dwHighDateTime) << 32 | now.dwLowDateTime);
  return ticks / kTicksPerSecond - kSecondsFrom1601To1970;
}

// The zone as it stands now, with its daylight-saving rule for that moment's year.
LocalDate Win32Calendar::dateAt(std::int64_t utcSeconds) const {
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  if (!systemTimeOf(utcSeconds, utc) || !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
    return today();
  return {local.wYear, local.wMonth, local.wDay};
}

std::string Win32Calendar::zoneName() const {
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  if (::GetDynamicTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return {};
  return toUtf8(std::wstring(zone.TimeZoneKeyName, ::wcsnlen(zone.TimeZoneKeyName, 128)));
}

std::optional<LocalDate> Win32Calendar::dateIn(const std::string& zone, std::int64_t utcSeconds) const {
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  if (!systemTimeOf(utcSeconds, utc)) return std::nullopt;
  const auto rule = ruleOf(zone, utc.wYear);
  if (!rule || !::SystemTimeToTzSpecificLocalTime(&*rule, &utc, &local)) return std::nullopt;
  return LocalDate{local.wYear, local.wMonth, local.wDay};
}

// The zone's entry found by its key name, as EnumDynamicTimeZoneInformation finds it (which
// Windows 7 has not): its TZI, and the year's own rule where the zone's rules changed over the
// years (GetTimeZoneInformationForYear reads the entry's Dynamic DST).
std::optional<TIME_ZONE_INFORMATION> Win32Calendar::ruleOf(const std::string& zone, WORD year) const {
  if (rule_ && rule_->zone == zone && rule_->year == year) return rule_->information;
  const std::wstring key = toWide(zone);
  if (key.empty() || key.size() >= 128 || key.find(L'\\') != std::wstring::npos) return std::nullopt;
  HKEY entry = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kZones + key).c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                      &entry) != ERROR_SUCCESS)
    return std::nullopt;
  ZoneRule tzi{};
  DWORD type = 0;
  DWORD size = sizeof tzi;
  const bool read = ::RegQueryValueExW(entry, L"TZI", nullptr, &type, reinterpret_cast<BYTE*>(&tzi), &size) ==
                        ERROR_SUCCESS &&
                    type == REG_BINARY && size == sizeof tzi;
  ::RegCloseKey(entry);
  if (!read) return std::nullopt;
  DYNAMIC_TIME_ZONE_INFORMATION dynamic{};
  dynamic.Bias = tzi.bias;
  dynamic.StandardBias = tzi.standardBias;
  dynamic.DaylightBias = tzi.daylightBias;
  dynamic.StandardDate = tzi.standardDate;
  dynamic.DaylightDate = tzi.daylightDate;
  std::memcpy(dynamic.TimeZoneKeyName, key.c_str(), (key.size() + 1) * sizeof(wchar_t));
  TIME_ZONE_INFORMATION information{};
  if (!::GetTimeZoneInformationForYear(year, &dynamic, &information)) {
    information.Bias = tzi.bias;
    information.StandardBias = tzi.standardBias;
    information.DaylightBias = tzi.daylightBias;
    information.StandardDate = tzi.standardDate;
    information.DaylightDate = tzi.daylightDate;
  }
  rule_ = Rule{zone, year, information};
  return information;
}

}  // namespace kelvara::platform
