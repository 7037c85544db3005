/*
 * Checks a table of texts against numberArgument, which yields the number when the whole text is
 * digits and the value lies between two bounds, both included, and nothing otherwise.
 */
#include "parent/NumberArgument.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kelvara::parent {
namespace {

struct Number {
  const char* text;
  unsigned least;
  unsigned most;
  // Empty where the text has to be refused; an accepted 0 is a value and distinct from that.
  std::optional<unsigned> value;
};

TEST(NumberArgumentTest, TakesDigitsWithinTheBoundsAlone) {
  // Leading zeros do not matter, so "007" gives 7, and "0" passes with 0 as the lower bound but
  // not with 1.
  const std::vector<Number> cases{
      {"1", 1, 999, 1u},
      {"999", 1, 999, 999u},
      {"0", 0, 999, 0u},
      {"007", 1, 999, 7u},
      {"0", 1, 999, std::nullopt},
      {"1000", 1, 999, std::nullopt},
      {"", 1, 999, std::nullopt},
      {"x", 1, 999, std::nullopt},
      {"5x", 1, 999, std::nullopt},
      {"-5", 0, 999, std::nullopt},
      {"+5", 1, 999, std::nullopt},
      {" 5", 1, 999, std::nullopt},
      {"5 ", 1, 999, std::nullopt},
      {"1.5", 1, 999, std::nullopt},
      {"99999999999999999999", 1, 999, std::nullopt},
      {"4294967297", 1, 999, std::nullopt},  // 2^32 + 1 does not wrap to 1
      {"400", 1, 400, 400u},
      {"401", 1, 400, std::nullopt},
  };
  for (const auto& [text, least, most, value] : cases)
    EXPECT_EQ(numberArgument(text, least, most), value) << '"' << text << "\" in " << least << ".." << most;
}

}  // namespace
}  // namespace kelvara::parent
