#pragma once

#include "platform/Calendar.h"

#include <array>
#include <optional>
#include <string>

namespace kelvara::guard {

// A budget for each weekday, in minutes, Monday first. A new day starts from its weekday's.
class WeekPlan {
 public:
  static constexpr int kMostMinutes = 999;
  static constexpr std::array<const char*, 7> kDayNames = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

  WeekPlan() : WeekPlan(120) {}
  // Every day the same.
  explicit WeekPlan(int minutes) { minutes_.fill(minutes); }

  // 1 = Monday ... 7 = Sunday, as ISO 8601 numbers them.
  static int weekdayOf(const platform::LocalDate& date);

  int minutes(int weekday) const { return minutes_.at(static_cast<std::size_t>(weekday - 1)); }
  void set(int weekday, int minutes) { minutes_.at(static_cast<std::size_t>(weekday - 1)) = minutes; }
  void setAll(int minutes) { minutes_.fill(minutes); }
  const std::array<int, 7>& all() const { return minutes_; }

  // "120,120,120,120,120,180,180", as the ledger keeps it; nothing when it does not read as one.
  std::string text() const;
  static std::optional<WeekPlan> fromText(const std::string& text);
  // "mon 120, tue 120, ...", as the status shows it.
  std::string shown() const;

  bool operator==(const WeekPlan&) const = default;

 private:
  std::array<int, 7> minutes_{};
};

}  // namespace kelvara::guard
