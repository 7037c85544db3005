#pragma once

#include "platform/Calendar.h"

namespace kelvara::platform {

class Win32Calendar : public Calendar {
 public:
  LocalDate today() const override;
  std::int64_t utcSeconds() const override;
  LocalDate dateAt(std::int64_t utcSeconds) const override;
};

}  // namespace kelvara::platform
