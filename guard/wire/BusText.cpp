#include "guard/wire/BusText.h"

#include "platform/Utf8Text.h"

#include <algorithm>

namespace kelvara::guard {

bool isBusText(std::string_view text) {
  const auto characters = platform::utf8Characters(text);
  return characters && std::none_of(characters->begin(), characters->end(), [](char32_t code) {
           // NUL, and Unicode's noncharacters: U+FDD0 to U+FDEF and the last two of every plane.
           return code == 0 || (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
         });
}

}  // namespace kelvara::guard
