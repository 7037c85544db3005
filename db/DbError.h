#pragma once

#include <stdexcept>
#include <string>

namespace kelvara::db {

// Carries SQLite's own message, so the user sees "file is not a database" and not a code.
class DbError : public std::runtime_error {
 public:
  explicit DbError(const std::string& message, int code = 0) : std::runtime_error(message), code_(code) {}

  int code() const { return code_; }
  // Another connection holds a lock: the same step may succeed a moment later.
  bool busy() const;

 private:
  int code_;
};

}  // namespace kelvara::db
