/*
 * Keeps one record a day in a map keyed by the date's text; with yyyy-mm-dd keys, map order is
 * date order and begin() is the oldest day. Budget, use, restorations and extra time reach their
 * record through of(), which makes a missing day and marks the history changed. takeChanged()
 * hands that mark over once.
 */
#include "guard/GuardHistory.h"

namespace kelvara::guard {

void GuardHistory::restore(const std::vector<DayRecord>& days) {
  days_.clear();
  for (const auto& day : days)
    days_[day.day] = day;
  while (days_.size() > kDaysKept)
    days_.erase(days_.begin());
  changed_ = false;
}

DayRecord& GuardHistory::of(const std::string& day) {
  auto [found, added] = days_.try_emplace(day);
  if (added) found->second.day = day;
  changed_ = true;
  return found->second;
}

void GuardHistory::budget(const std::string& day, int seconds) {
  // of() marks a change even when the value stays the same, so an equal budget must return first.
  if (const auto found = days_.find(day); found != days_.end() && found->second.budgetSeconds == seconds)
    return;
  of(day).budgetSeconds = seconds;
}

void GuardHistory::used(const std::string& day, int seconds) {
  if (seconds > 0) of(day).usedSeconds += seconds;
}

void GuardHistory::restored(const std::string& day) {
  ++of(day).restorations;
}

void GuardHistory::given(const std::string& day, int seconds) {
  if (seconds > 0) of(day).extraSeconds += seconds;
}

std::vector<DayRecord> GuardHistory::latest(std::size_t count) const {
  std::vector<DayRecord> days;
  for (auto day = days_.rbegin(); day != days_.rend() && days.size() < count; ++day)
    days.push_back(day->second);
  return days;
}

std::vector<DayRecord> GuardHistory::all() const {
  std::vector<DayRecord> days;
  for (const auto& [name, day] : days_)
    days.push_back(day);
  return days;
}

bool GuardHistory::takeChanged() {
  // With 401 days the earliest one goes, even if it was just added.
  while (days_.size() > kDaysKept)
    days_.erase(days_.begin());
  const bool changed = changed_;
  changed_ = false;
  return changed;
}

}  // namespace kelvara::guard
