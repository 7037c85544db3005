#pragma once

#include <optional>
#include <string_view>

namespace kelvara::parent {

// A count on the command line: decimal digits only, from least to most; nothing otherwise.
std::optional<unsigned> numberArgument(std::string_view text, unsigned least, unsigned most);

}  // namespace kelvara::parent
