/*
 * Cuts a UTF-8 text to a number of UTF-16 code units by walking it one character at a time, with
 * sequenceLength giving each character's bytes or 0 for a malformed one.
 */
#include "ui/TrayIcon/Utf16Limit.h"

namespace kelvara::ui {
namespace {

// Plain char may be signed, and bytes from 0x80 up would then compare as negative.
unsigned char byteAt(std::string_view text, std::size_t index) {
  return static_cast<unsigned char>(text[index]);
}

// The length of the well-formed UTF-8 sequence at index, or 0 when there is none.
std::size_t sequenceLength(std::string_view text, std::size_t index) {
  const unsigned char lead = byteAt(text, index);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // 0xC0 and 0xC1 could only begin overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (index + length > text.size()) return 0;
  const unsigned char second = byteAt(text, index + 1);
  if (second < low || second > high) return 0;
  for (std::size_t k = 2; k < length; ++k)
    if ((byteAt(text, index + k) & 0xC0) != 0x80) return 0;
  return length;
}

}  // namespace

std::string cutToUtf16Units(std::string_view text, std::size_t maxUnits) {
  std::size_t units = 0;
  std::size_t end = 0;
  while (end < text.size()) {
    std::size_t length = sequenceLength(text, end);
    const std::size_t cost = length == 4 ? 2 : 1;
    if (length == 0) length = 1;
    // "a", U+20AC and U+1F600 cost 1, 1 and 2 units. With maxUnits 3 the last does not fit, and
    // the first 4 bytes remain.
    if (units + cost > maxUnits) break;
    units += cost;
    end += length;
  }
  return std::string(text.substr(0, end));
}

}  // namespace kelvara::ui
