#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvara::platform {

// The characters of UTF-8 text in its shortest form, with no UTF-16 surrogate and nothing past
// U+10FFFF; nothing for any other bytes.
inline std::optional<std::u32string> utf8Characters(std::string_view text) {
  std::u32string characters;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if ((lead & 0xe0) == 0xc0) {
      length = 2;
      code = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
      length = 3;
      code = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
      length = 4;
      code = lead & 0x07;
    } else {
      return std::nullopt;
    }
    if (i + length > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return std::nullopt;
      code = (code << 6) | (next & 0x3f);
    }
    // A longer form than the character needs is another spelling of it.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
      return std::nullopt;
    characters.push_back(code);
    i += length;
  }
  return characters;
}

}  // namespace kelvara::platform
