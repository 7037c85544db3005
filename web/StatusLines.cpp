#include "web/StatusLines.h"

#include <sstream>

namespace kelvara::web {

namespace {

constexpr std::string_view kRestorations = "restorations";

}  // namespace

StatusLines::StatusLines(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  bool inRestorations = false;
  while (std::getline(lines, line)) {
    if (inRestorations && line.rfind("  ", 0) == 0) {
      restorations_.push_back(line.substr(2));
      continue;
    }
    inRestorations = false;
    const auto colon = line.find(": ");
    const auto bare = line.find(':');
    if (line.compare(0, kRestorations.size(), kRestorations) == 0 && bare != std::string::npos) {
      inRestorations = line.substr(bare + 1).find("none") == std::string::npos;
      continue;
    }
    if (colon == std::string::npos) continue;
    values_.emplace(line.substr(0, colon), line.substr(colon + 2));
  }
}

std::string StatusLines::value(const std::string& name) const {
  const auto found = values_.find(name);
  return found == values_.end() ? std::string() : found->second;
}

std::vector<std::string> StatusLines::exemptAccounts() const {
  std::vector<std::string> names;
  const std::string all = value("exempt accounts");
  if (all.empty() || all == "none") return names;
  // Each "name (uid N)", separated by ", ".
  std::size_t from = 0;
  while (from < all.size()) {
    const auto close = all.find(')', from);
    const auto end = close == std::string::npos ? all.size() : close + 1;
    names.push_back(all.substr(from, end - from));
    from = end;
    while (from < all.size() && (all[from] == ',' || all[from] == ' '))
      ++from;
  }
  return names;
}

}  // namespace kelvara::web
