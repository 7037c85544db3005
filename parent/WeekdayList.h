#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace kelvara::parent {

// The weekdays a parent names on the command line, as ISO numbers (1 = Monday), each once, in
// order: "all", or a comma-separated list of English three-letter names and ranges of them, in
// any case ("mon-fri", "sat,sun", "Mon,Wed-Fri"). A range goes forward through the week and may
// wrap past Sunday ("fri-mon" is Friday to Monday). Nothing for anything else.
std::optional<std::vector<unsigned>> parseWeekdays(std::string_view text);

// The weekday's three-letter name, 1 = "mon".
std::string_view weekdayName(unsigned isoDay);

}  // namespace kelvara::parent
