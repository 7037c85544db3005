#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvara::parent {

// A QR code of a text (error correction level M, 8-bit, case kept) drawn for a terminal with
// Unicode half blocks, two rows of modules to a line, inside a light quiet zone.
class TerminalQrCode {
 public:
  // Modules of light border on each side; phones find the code with less than the standard's four.
  static constexpr int kQuietZone = 4;

  // No code (empty()) when the text is empty or too long for any QR code.
  explicit TerminalQrCode(std::string_view text);

  bool empty() const { return size_ == 0; }
  // Modules a side, the quiet zone left out.
  int size() const { return size_; }
  // Whether the module at column x, row y of the symbol is dark; outside it, light.
  bool dark(int x, int y) const;

  // The lines, quiet zone included. With colours, each line sets black ink on a white ground
  // and resets at its end, so the code is dark on light in a dark terminal too; without, the
  // dark modules are the terminal's ink (a file, a printout, a light terminal).
  std::string draw(bool colours) const;

 private:
  int size_ = 0;
  std::vector<bool> dark_;
};

}  // namespace kelvara::parent
