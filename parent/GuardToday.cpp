/*
 * Words the time left from remainingSeconds and paused alone; the other fields play no part.
 */
#include "parent/GuardToday.h"

#include "parent/CommandTexts.h"

namespace kelvara::parent {

std::string leftToday(const GuardToday& today) {
  return command_texts::leftToday(today.remainingSeconds, today.paused);
}

}  // namespace kelvara::parent
