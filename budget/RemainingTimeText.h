#pragma once

#include <string>
#include <string_view>

namespace kelvara {

// The countdown's only state is its text, MMM:SS; these read and write that form.
namespace remaining_time {

inline constexpr std::string_view kRunOut = "000:00";
inline constexpr std::string_view kOneMinute = "001:00";
inline constexpr std::string_view kFullBudget = "120:00";
// 999:59, the most the text can hold.
inline constexpr int kMostSeconds = 999 * 60 + 59;

struct MinutesSeconds {
  int minutes = 0;
  int seconds = 0;
};

// The decimal value of a text made of digits only; anything else throws ConversionError.
int toInteger(std::string_view text);

// Characters 1 to 3 of text as minutes.
int minutesOf(std::string_view text);

// Exactly three digits, a colon and two digits below 60; anything else throws ConversionError.
// A looser reading once turned "000:0" into "0-1:59", which no later tick could read.
MinutesSeconds parse(std::string_view text);
bool isValid(std::string_view text);
// The same text as a count of seconds, and back (999:59 at the most).
int totalSeconds(std::string_view text);
std::string fromSeconds(int seconds);

// The tray icon's hint while the count runs: "距离关机还有119分59秒".
std::string countingHint(int seconds);

// Minutes padded to three digits, a colon, seconds padded to two.
std::string format(int minutes, int seconds);

// A budget in minutes as a remaining-time text: "45" gives "045:00".
std::string fromBudgetMinutes(const std::string& minutes);

}  // namespace remaining_time
}  // namespace kelvara
