#pragma once

#include <cstddef>
#include <string_view>

namespace kelvara {

// The parent password as every field that takes it takes it: 1 to 8 decimal digits, compared as
// typed, leading zeros included.
inline constexpr std::size_t kParentPasswordDigits = 8;

inline bool isParentPassword(std::string_view text) {
  return !text.empty() && text.size() <= kParentPasswordDigits &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace kelvara
