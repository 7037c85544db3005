#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvara::ui {

// The longest start of a UTF-8 text that takes at most maxUnits UTF-16 code units, as the
// fixed-size wide-character buffers of the Windows shell count. A character outside the Basic
// Multilingual Plane takes two units and is never split; a byte that is not valid UTF-8 counts as
// one unit, as its replacement character would.
std::string cutToUtf16Units(std::string_view text, std::size_t maxUnits);

}  // namespace kelvara::ui
