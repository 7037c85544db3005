/*
 * Encodes a text once, in the constructor, into a square of dark flags kept row by row, and draws
 * from those flags alone. Drawing walks the square widened by the quiet zone and relies on dark()
 * answering light outside the symbol, so the border needs no case of its own.
 */
#include "parent/TerminalQrCode.h"

#include <qrencode.h>

namespace kelvara::parent {

namespace {

constexpr const char* kInk = "\x1b[30;47m";
constexpr const char* kReset = "\x1b[0m";

// Indexed by top * 2 + bottom, dark being 1.
constexpr const char* kHalves[] = {" ", "\u2584", "\u2580", "\u2588"};

}  // namespace

TerminalQrCode::TerminalQrCode(std::string_view text) {
  if (text.empty()) return;
  // The library takes a C string, and a view need not end in a NUL.
  const std::string terminated(text);
  QRcode* code = QRcode_encodeString(terminated.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  if (code == nullptr) return;
  size_ = code->width;
  dark_.resize(static_cast<std::size_t>(size_) * static_cast<std::size_t>(size_));
  // Bit 0 of each byte is the module's colour; the others say what part of the symbol it is.
  for (std::size_t i = 0; i < dark_.size(); ++i)
    dark_[i] = (code->data[i] & 1) != 0;
  QRcode_free(code);
}

bool TerminalQrCode::dark(int x, int y) const {
  if (x < 0 || y < 0 || x >= size_ || y >= size_) return false;
  return dark_[static_cast<std::size_t>(y) * static_cast<std::size_t>(size_) + static_cast<std::size_t>(x)];
}

std::string TerminalQrCode::draw(bool colours) const {
  if (empty()) return {};
  std::string lines;
  const int first = -kQuietZone;
  const int end = size_ + kQuietZone;
  // A side of 21 gives rows -4 to 24, so 15 lines; the last pairs row 24 with row 25, which dark()
  // calls light.
  for (int y = first; y < end; y += 2) {
    if (colours) lines += kInk;
    for (int x = first; x < end; ++x)
      lines += kHalves[(dark(x, y) ? 2 : 0) + (dark(x, y + 1) ? 1 : 0)];
    if (colours) lines += kReset;
    lines += '\n';
  }
  return lines;
}

}  // namespace kelvara::parent
