#include "guard/WeekPlan.h"

#include <sstream>

namespace kelvara::guard {

int WeekPlan::weekdayOf(const platform::LocalDate& date) {
  // Sakamoto's rule, 0 = Sunday.
  static constexpr int kMonthOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  int year = date.year;
  if (date.month < 3) --year;
  const int sundayFirst =
      (year + year / 4 - year / 100 + year / 400 + kMonthOffsets[(date.month - 1) % 12] + date.day) % 7;
  return sundayFirst == 0 ? 7 : sundayFirst;
}

std::string WeekPlan::text() const {
  std::string text;
  for (const int day : minutes_)
    text += (text.empty() ? "" : ",") + std::to_string(day);
  return text;
}

std::optional<WeekPlan> WeekPlan::fromText(const std::string& text) {
  WeekPlan plan;
  std::size_t from = 0;
  for (std::size_t day = 0; day < 7; ++day) {
    const std::size_t end = day < 6 ? text.find(',', from) : text.size();
    if (end == std::string::npos) return std::nullopt;
    const std::string number = text.substr(from, end - from);
    if (number.empty() || number.size() > 3 || number.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    plan.minutes_[day] = std::stoi(number);
    from = end + 1;
  }
  return plan;
}

std::string WeekPlan::shown() const {
  std::ostringstream out;
  for (std::size_t day = 0; day < 7; ++day)
    out << (day == 0 ? "" : ", ") << kDayNames[day] << ' ' << minutes_[day];
  return out.str();
}

}  // namespace kelvara::guard
