#pragma once

#include <stdexcept>
#include <string>

namespace kelvara::ui {

// The system could not give or take back a resource it holds for the program.
class OutOfResourcesError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kelvara::ui
