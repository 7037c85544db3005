#pragma once

#include <ostream>
#include <string>

namespace kelvara::guard {

// A condition that lasts (a store that cannot be read, a bus that went away) is said on the log
// once, when it begins: the journal is not the place for a line a second. Clearing it ends it.
class ConditionReport {
 public:
  explicit ConditionReport(std::ostream& log) : log_(log) {}

  void set(const std::string& condition) {
    if (condition == current_) return;
    current_ = condition;
    if (!condition.empty()) log_ << "kelvara-guard: " << condition << std::endl;
  }
  void clear() { set(""); }

 private:
  std::ostream& log_;
  std::string current_;
};

}  // namespace kelvara::guard
