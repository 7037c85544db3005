/*
 * Prints a calendar date with zero-padded fields: 2024, 3, 5 gives 2024-03-05.
 */
#include "budget/DateText.h"

#include <cstdio>

namespace kelvara {

std::string dateText(const platform::LocalDate& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

}  // namespace kelvara
