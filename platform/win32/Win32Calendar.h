#pragma once

#include "platform/Calendar.h"

namespace kelvara::platform {

class Win32Calendar : public Calendar {
 public:
  LocalDate today() const override;
};

}  // namespace kelvara::platform
