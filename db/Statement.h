#pragma once

#include "db/Params.h"

#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace kelvara::db {

// One prepared statement with its parameters bound; finalised when it goes out of scope.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql, const Params& params);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Advances to the next row; false when the statement is done.
  bool step();
  int columnCount() const;
  std::string columnName(int index) const;
  std::string columnText(int index) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace kelvara::db
