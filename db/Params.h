#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kelvara::db {

// Named values bound to ":name" parameters; values never become part of the statement text.
using Params = std::vector<std::pair<std::string, std::string>>;

}  // namespace kelvara::db
