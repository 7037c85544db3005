/*
 * Reads a whole word as a number or not at all: from_chars must stop at the very end, so "12x"
 * fails, as do a sign, a leading space and a value too large for unsigned.
 */
#include "parent/NumberArgument.h"

#include <charconv>

namespace kelvara::parent {

std::optional<unsigned> numberArgument(std::string_view text, unsigned least, unsigned most) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < least || value > most) return std::nullopt;
  return value;
}

}  // namespace kelvara::parent
