#pragma once

#include "platform/Calendar.h"

namespace kelvara::test {

class FakeCalendar : public platform::Calendar {
 public:
  platform::LocalDate today() const override { return date; }

  platform::LocalDate date{2026, 12, 15};
};

}  // namespace kelvara::test
