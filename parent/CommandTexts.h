#pragma once

#include <cstdint>
#include <string>

namespace kelvara::parent {

// What the commands that change the day say, the same whatever carries their calls: when the guard
// took the call, and the reason when it answers Invalid.
namespace command_texts {

constexpr const char* kGiveInvalid = "it gives 1 to 999 minutes at a time";
constexpr const char* kRefuseInvalid = "no request for more time is open";
constexpr const char* kRefused = "the request for more time is refused";
constexpr const char* kPauseInvalid = "it did not pause";
constexpr const char* kPaused = "the count is paused until `kelvara resume` or the day's end";
constexpr const char* kResumeInvalid = "it did not resume";
constexpr const char* kResumed = "the count goes on";

// "gave 15 minutes more today"
std::string gave(unsigned minutes);
// "left today: 012:34", with the pause when there is one.
std::string leftToday(std::uint32_t remainingSeconds, bool paused);

}  // namespace command_texts

}  // namespace kelvara::parent
