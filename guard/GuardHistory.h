#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kelvara::guard {

// What each day was: its budget, the seconds the guard counted in it, and how often a change of
// the store's had to be put back. A year and a little more is kept.
struct DayRecord {
  std::string day;  // yyyy-mm-dd
  int budgetSeconds = 0;
  int usedSeconds = 0;
  int restorations = 0;
  int extraSeconds = 0;  // given by the parent on top of the budget
  bool operator==(const DayRecord&) const = default;
};

class GuardHistory {
 public:
  static constexpr std::size_t kDaysKept = 400;

  // The days as read back from root's ledger folder.
  void restore(const std::vector<DayRecord>& days);
  void budget(const std::string& day, int seconds);
  void used(const std::string& day, int seconds);
  void restored(const std::string& day);
  void given(const std::string& day, int seconds);

  // The latest days first, at most count of them.
  std::vector<DayRecord> latest(std::size_t count) const;
  std::vector<DayRecord> all() const;
  // Changed since the last call (the oldest days beyond those kept are dropped here): the ledger
  // writes it then.
  bool takeChanged();

 private:
  DayRecord& of(const std::string& day);

  std::map<std::string, DayRecord> days_;
  bool changed_ = false;
};

}  // namespace kelvara::guard
