// The drawing read back as a camera would: the half blocks turned into modules again, checked
// against libqrencode's own symbol, and scanned as a picture by zbarimg.
#include "parent/TerminalQrCode.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <qrencode.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kelvara::parent {
namespace {

using Modules = std::vector<std::vector<bool>>;

// Each drawn line back into its two rows of modules, quiet zone included; a character that is no
// half block fails the test.
Modules readBack(const std::string& drawing) {
  Modules rows;
  std::istringstream lines(drawing);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<bool> top;
    std::vector<bool> bottom;
    for (std::size_t i = 0; i < line.size();) {
      const std::string_view rest = std::string_view(line).substr(i);
      const auto is = [&](std::string_view glyph) { return rest.substr(0, glyph.size()) == glyph; };
      if (is(" ")) {
        top.push_back(false), bottom.push_back(false), i += 1;
      } else if (is("\u2588")) {
        top.push_back(true), bottom.push_back(true), i += 3;
      } else if (is("\u2580")) {
        top.push_back(true), bottom.push_back(false), i += 3;
      } else if (is("\u2584")) {
        top.push_back(false), bottom.push_back(true), i += 3;
      } else {
        ADD_FAILURE() << "not a half block at byte " << i << " of: " << line;
        return {};
      }
    }
    rows.push_back(top);
    rows.push_back(bottom);
  }
  return rows;
}

std::string withoutColours(const std::string& drawing) {
  std::string plain;
  for (std::size_t i = 0; i < drawing.size(); ++i) {
    if (drawing[i] == '\x1b') {
      i = drawing.find('m', i);
      if (i == std::string::npos) break;
      continue;
    }
    plain += drawing[i];
  }
  return plain;
}

// A black-on-white PBM, each module scale pixels a side, and what zbarimg reads from it.
std::string scan(const Modules& modules, const std::string& folder) {
  constexpr int kScale = 4;
  const std::string picture = folder + "/code.pbm";
  {
    std::ofstream out(picture);
    const std::size_t width = modules.empty() ? 0 : modules[0].size();
    out << "P1\n" << width * kScale << " " << modules.size() * kScale << "\n";
    for (const auto& row : modules)
      for (int repeat = 0; repeat < kScale; ++repeat) {
        for (const bool dark : row)
          for (int pixel = 0; pixel < kScale; ++pixel)
            out << (dark ? "1 " : "0 ");
        out << "\n";
      }
  }
  int output[2];
  if (::pipe(output) != 0) return "(no pipe)";
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    ::close(output[0]);
    ::close(output[1]);
    ::execl(KELVARA_ZBARIMG, KELVARA_ZBARIMG, "--raw", "-q", picture.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(output[1]);
  std::string read;
  char buffer[512];
  ssize_t count = 0;
  while ((count = ::read(output[0], buffer, sizeof buffer)) > 0)
    read.append(buffer, static_cast<std::size_t>(count));
  ::close(output[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "(zbarimg exited " + std::to_string(status) + ")";
  if (!read.empty() && read.back() == '\n') read.pop_back();
  return read;
}

const std::vector<std::string> kTexts{
    "https://192.168.1.20:8443/pair#pair$0a1b2c3d$" + std::string(64, 'f'),
    "https://[fe80::1c2b:3aff:fe4d:5e6f]:443/pair#pair$DEADbeef$" + std::string(32, '0') +
        std::string(32, 'A'),
    "https://study-pc.home.arpa:8443/"
    "pair#pair$12345678$0123456789abcdef0123456789abcdef0123456789abcdef01234567"
    "89abcdef",
    "a",
};

TEST(TerminalQrCodeTest, DrawsLibqrencodesSymbolAtLevelMInsideAQuietZone) {
  for (const auto& text : kTexts) {
    const TerminalQrCode code(text);
    ASSERT_FALSE(code.empty()) << text;
    QRcode* own = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    ASSERT_NE(own, nullptr);
    ASSERT_EQ(code.size(), own->width) << text;
    const Modules modules = readBack(code.draw(false));
    const int side = code.size() + 2 * TerminalQrCode::kQuietZone;
    // The last line's lower half lies below the quiet zone when the side is odd, as it always is.
    ASSERT_EQ(modules.size(), static_cast<std::size_t>(side + side % 2)) << text;
    for (int y = 0; y < static_cast<int>(modules.size()); ++y) {
      ASSERT_EQ(modules[y].size(), static_cast<std::size_t>(side)) << "line " << y / 2;
      for (int x = 0; x < side; ++x) {
        const int symbolX = x - TerminalQrCode::kQuietZone;
        const int symbolY = y - TerminalQrCode::kQuietZone;
        const bool inside = symbolX >= 0 && symbolY >= 0 && symbolX < own->width && symbolY < own->width;
        const bool dark = inside && (own->data[symbolY * own->width + symbolX] & 1) != 0;
        ASSERT_EQ(modules[y][x], dark) << text << " at module " << symbolX << ", " << symbolY;
      }
    }
    QRcode_free(own);
  }
}

TEST(TerminalQrCodeTest, ScansBackToTheTextWithOrWithoutColours) {
  test::TempDir temp;
  for (const auto& text : kTexts) {
    const TerminalQrCode code(text);
    EXPECT_EQ(scan(readBack(code.draw(false)), temp.path()), text);
    EXPECT_EQ(scan(readBack(withoutColours(code.draw(true))), temp.path()), text);
  }
}

TEST(TerminalQrCodeTest, ColoursSetBlackOnWhiteForEachLineAndResetBeforeItsEnd) {
  const TerminalQrCode code(kTexts[0]);
  const std::string coloured = code.draw(true);
  EXPECT_EQ(withoutColours(coloured), code.draw(false));
  std::istringstream lines(coloured);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    EXPECT_EQ(line.rfind("\x1b[30;47m", 0), 0u) << "line " << count;
    EXPECT_TRUE(line.ends_with("\x1b[0m")) << "line " << count;
  }
  EXPECT_EQ(count, (code.size() + 2 * TerminalQrCode::kQuietZone + 1) / 2);
  EXPECT_EQ(code.draw(false).find('\x1b'), std::string::npos);
}

TEST(TerminalQrCodeTest, MakesNoCodeOfNothingOrOfTooMuch) {
  for (const std::string& text : {std::string(), std::string(3000, 'x')}) {
    const TerminalQrCode code(text);
    EXPECT_TRUE(code.empty()) << text.size();
    EXPECT_EQ(code.size(), 0);
    EXPECT_EQ(code.draw(true), "");
    EXPECT_FALSE(code.dark(0, 0));
  }
}

}  // namespace
}  // namespace kelvara::parent
