#pragma once

#include <string_view>

namespace kelvara::guard {

// Text as the system bus carries a string, so that the pipe takes no text the bus would refuse:
// UTF-8 in its shortest form, no NUL, no UTF-16 surrogate, nothing past U+10FFFF and none of
// Unicode's noncharacters. Other control characters are text to the bus, and to the pipe.
bool isBusText(std::string_view text);

}  // namespace kelvara::guard
