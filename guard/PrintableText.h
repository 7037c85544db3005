#pragma once

#include <string>
#include <string_view>

namespace kelvara::guard {

// Text that came from the shared store (anyone may write it) as it may appear on the journal and in
// the status: one line, nothing but printable ASCII, everything else as \xNN.
inline std::string printable(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      out.push_back(c);
    } else {
      out += "\\x";
      out.push_back(kDigits[byte >> 4]);
      out.push_back(kDigits[byte & 0x0f]);
    }
  }
  return out;
}

}  // namespace kelvara::guard
