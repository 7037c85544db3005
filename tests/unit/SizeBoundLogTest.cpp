#include "guard/SizeBoundLog.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace kelvara::guard {
namespace {

std::vector<std::string> linesOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::string numbered(int i) {
  std::string text = "kelvara-guard: line " + std::to_string(i) + " ";
  text.resize(39, 'x');
  return text;  // 40 bytes with its end
}

// A bound of 1000 bytes, lines of 40 written one after another (a caller's flood): the file and
// its old copy never hold more than the bound each, hold whole lines, and lose nothing of the
// latest bound's worth.
TEST(SizeBoundLogTest, AFloodStaysWithinTheBoundOfTheFileAndItsOldCopy) {
  struct Case {
    const char* name;
    std::string before;  // the file as the last run left it
    int lines;
  };
  const Case cases[] = {
      {"a new log, within the bound", "", 20},
      {"a new log, far past the bound", "", 5000},
      {"a log of a run before, appended to", "from before\n", 10},
      {"a log of a run before past the bound: aside at the start", std::string(1200, 'y') + "\n", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::filesystem::path path = std::filesystem::path(dir.path()) / "guard.log";
    if (!c.before.empty()) std::ofstream(path, std::ios::binary) << c.before;
    {
      SizeBoundLog file(path, 1000);
      ASSERT_TRUE(file.isOpen());
      std::ostream log(&file);
      for (int i = 0; i < c.lines; ++i)
        log << numbered(i) << std::endl;
    }
    const auto old = std::filesystem::path(path.string() + ".old");
    EXPECT_LE(std::filesystem::file_size(path), 1000u);
    // Set aside as it was, when the run before left it past the bound.
    if (std::filesystem::exists(old)) {
      EXPECT_LE(std::filesystem::file_size(old), std::max<std::size_t>(1000, c.before.size()));
    }
    std::vector<std::string> all = std::filesystem::exists(old) ? linesOf(old) : std::vector<std::string>{};
    const auto current = linesOf(path);
    all.insert(all.end(), current.begin(), current.end());
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), numbered(c.lines - 1)) << "the latest line is kept";
    // What the run before left comes first; then the latest lines, in order and without a gap.
    std::size_t from = 0;
    while (from < all.size() && all[from].rfind("kelvara-guard: line ", 0) != 0)
      ++from;
    const int first = c.lines - static_cast<int>(all.size() - from);
    for (std::size_t i = from; i < all.size(); ++i)
      EXPECT_EQ(all[i], numbered(first + static_cast<int>(i - from)));
    EXPECT_GE(all.size() - from, std::min<std::size_t>(c.lines, 1000 / 40 - 1)) << "a bound's worth at least";
  }
}

TEST(SizeBoundLogTest, ALineLongerThanTheBoundIsCutToIt) {
  test::TempDir dir;
  const std::filesystem::path path = std::filesystem::path(dir.path()) / "guard.log";
  {
    SizeBoundLog file(path, 100);
    std::ostream log(&file);
    log << std::string(5000, 'z') << std::endl << "after it" << std::endl;
  }
  const auto lines = linesOf(path);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "after it");
  const auto cut = linesOf(path.string() + ".old");
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0], std::string(99, 'z'));
}

}  // namespace
}  // namespace kelvara::guard
