#pragma once

#include <stdexcept>
#include <string>

namespace kelvara {

// The store's file is there but is not one the program may use.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kelvara
