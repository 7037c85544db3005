#pragma once

#include "guard/UserSession.h"

#include <optional>
#include <vector>

namespace kelvara::guard {

// Where the guard learns of the machine's user sessions. Asked on the sessions' own thread, never
// on the loop's: an answer that does not come holds up nothing but the next question.
class SessionSource {
 public:
  virtual ~SessionSource() = default;
  // Nothing when the system could not be asked.
  virtual std::optional<std::vector<UserSession>> sessions() = 0;
};

}  // namespace kelvara::guard
