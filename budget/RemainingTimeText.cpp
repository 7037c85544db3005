/*
 * Converts between the countdown's text and plain numbers. Reading rests on toInteger, which
 * throws on bad input; parse adds the check of the shape, and isValid turns the throw into false.
 * Writing rests on format, which pads but never shortens or checks a range, so callers must pass
 * values that fit.
 */
#include "budget/RemainingTimeText.h"

#include "budget/ConversionError.h"

namespace kelvara::remaining_time {

int toInteger(std::string_view text) {
  // Nine digits make at most 999999999, which fits a 32-bit int, so the loop cannot overflow.
  if (text.empty() || text.size() > 9) throw ConversionError(std::string(text));
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') throw ConversionError(std::string(text));
    value = value * 10 + (c - '0');
  }
  return value;
}

int minutesOf(std::string_view text) {
  return toInteger(text.substr(0, 3));
}

MinutesSeconds parse(std::string_view text) {
  if (text.size() != 6 || text[3] != ':') throw ConversionError(std::string(text));
  const int seconds = toInteger(text.substr(4, 2));
  if (seconds > 59) throw ConversionError(std::string(text));
  return {toInteger(text.substr(0, 3)), seconds};
}

bool isValid(std::string_view text) {
  try {
    parse(text);
    return true;
  } catch (const ConversionError&) {
    return false;
  }
}

int totalSeconds(std::string_view text) {
  const auto [minutes, seconds] = parse(text);
  return minutes * 60 + seconds;
}

namespace {

std::string padded(int value, std::size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

}  // namespace

std::string format(int minutes, int seconds) {
  return padded(minutes, 3) + ":" + padded(seconds, 2);
}

std::string fromSeconds(int seconds) {
  // 3661 seconds give 61 and 1, shown as "061:01".
  return format(seconds / 60, seconds % 60);
}

std::string countingHint(int seconds) {
  return "距离关机还有" + std::to_string(seconds / 60) + "分" + std::to_string(seconds % 60) + "秒";
}

std::string fromBudgetMinutes(const std::string& minutes) {
  std::string text = minutes;
  // Digits are not checked here: "5" gives "005:00", but "1000" would give "1000:00", which parse
  // refuses.
  if (text.size() < 3) text.insert(0, 3 - text.size(), '0');
  return text + ":00";
}

}  // namespace kelvara::remaining_time
