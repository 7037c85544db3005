#pragma once

#include <stdexcept>
#include <string>

namespace kelvara {

// A text that should hold a number and does not.
class ConversionError : public std::runtime_error {
 public:
  explicit ConversionError(const std::string& text)
      : std::runtime_error("'" + text + "' is not a valid integer value") {}
};

}  // namespace kelvara
