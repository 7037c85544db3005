#pragma once

#include <stdexcept>
#include <string>

namespace kelvara::db {

// Carries SQLite's own message, so the user sees "file is not a database" and not a code.
class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace kelvara::db
