#pragma once

#include "platform/Calendar.h"

#include <string>

namespace kelvara {

// "yyyy-mm-dd", whatever the regional settings say.
std::string dateText(const platform::LocalDate& date);

}  // namespace kelvara
