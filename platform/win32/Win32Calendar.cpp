#include "platform/win32/Win32Calendar.h"

#include <windows.h>

namespace kelvara::platform {

namespace {

// FILETIME counts 100 ns from 1601-01-01 UTC.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;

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
  const auto ticks = static_cast<ULONGLONG>((utcSeconds + kSecondsFrom1601To1970) * kTicksPerSecond);
  const FILETIME moment{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  if (!::FileTimeToSystemTime(&moment, &utc) || !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
    return today();
  return {local.wYear, local.wMonth, local.wDay};
}

}  // namespace kelvara::platform
