#include "platform/linux/LinuxCalendar.h"

#include <ctime>

namespace kelvara::platform {

LocalDate LinuxCalendar::today() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace kelvara::platform
