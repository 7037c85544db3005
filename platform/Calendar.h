#pragma once

namespace kelvara::platform {

struct LocalDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

class Calendar {
 public:
  virtual ~Calendar() = default;
  virtual LocalDate today() const = 0;
};

}  // namespace kelvara::platform
