#pragma once

#include <stdexcept>
#include <string>

namespace kelvara::platform {

// The errors of the run key, worded as the system's registry layer words them.
class RunKeyError : public std::runtime_error {
 public:
  enum class Kind { InvalidDataType, FailedToSetData };

  RunKeyError(Kind kind, const std::string& valueName)
      : std::runtime_error(
            (kind == Kind::InvalidDataType ? "Invalid data type for '" : "Failed to set data for '") +
            valueName + "'"),
        kind_(kind) {}

  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace kelvara::platform
