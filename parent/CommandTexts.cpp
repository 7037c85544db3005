/*
 * Builds the two sentences of the day's commands that carry numbers.
 */
#include "parent/CommandTexts.h"

#include <cstdio>

namespace kelvara::parent::command_texts {

// Only 1 takes the singular: 1 gives "1 minute", 15 gives "15 minutes".
std::string gave(unsigned minutes) {
  return "gave " + std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes") + " more today";
}

// Whole minutes, padded to three digits, then the seconds left over: 754 seconds are 754 / 60 = 12
// and 754 % 60 = 34, so "012:34". Minutes beyond 999 widen the field and are not cut.
std::string leftToday(std::uint32_t remainingSeconds, bool paused) {
  // The largest count, 4294967295 seconds, has eight digits of minutes; with " (paused)" the text
  // still fits.
  char text[64];
  std::snprintf(text, sizeof text, "left today: %03u:%02u%s", remainingSeconds / 60, remainingSeconds % 60,
                paused ? " (paused)" : "");
  return text;
}

}  // namespace kelvara::parent::command_texts
