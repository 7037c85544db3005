#pragma once

#include <map>
#include <string>
#include <vector>

namespace kelvara::web {

// The guard's status text read back: "name: value" a line, and the restorations listed below
// their heading. A line the page does not know is passed over, so a newer guard's status still reads.
class StatusLines {
 public:
  explicit StatusLines(const std::string& text);

  // The value of "name: value", empty when there is no such line.
  std::string value(const std::string& name) const;
  const std::vector<std::string>& restorations() const { return restorations_; }
  // "exempt accounts: alice (uid 1000), bob (uid 1001)" as its names; none for "none".
  std::vector<std::string> exemptAccounts() const;

 private:
  std::map<std::string, std::string> values_;
  std::vector<std::string> restorations_;
};

}  // namespace kelvara::web
