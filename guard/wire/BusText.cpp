#include "guard/wire/BusText.h"

#include <cstddef>
#include <cstdint>

namespace kelvara::guard {

namespace {

bool isCharacter(std::uint32_t code) {
  if (code == 0 || code >= 0x110000) return false;
  if ((code & 0xFFFFF800) == 0xD800) return false;
  if (code >= 0xFDD0 && code <= 0xFDEF) return false;
  return (code & 0xFFFE) != 0xFFFE;
}

}  // namespace

bool isBusText(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1F;
      least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0F;
      least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07;
      least = 0x10000;
    } else {
      return false;
    }
    if (text.size() - at < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // A longer form than the character needs is another spelling of it: refused, as the bus does.
    if (code < least || !isCharacter(code)) return false;
    at += length;
  }
  return true;
}

}  // namespace kelvara::guard
