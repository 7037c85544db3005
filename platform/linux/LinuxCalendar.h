#pragma once

#include "platform/Calendar.h"

namespace kelvara::platform {

class LinuxCalendar : public Calendar {
 public:
  LocalDate today() const override;
};

}  // namespace kelvara::platform
