#pragma once

#include <string>

namespace kelvara::db {
class Connection;
}

namespace kelvara::guard {

// The program's store holds one table, SetTable, with its five columns, and nothing else. Anything
// beside it or in its place (a view, a trigger, an index, another table) would run inside the
// guard's own statements, so it is looked for before any of them, in the same transaction.
class StoreSchema {
 public:
  // Empty when the open connection's file is the program's; otherwise what is wrong with it.
  static std::string problemOf(db::Connection& connection);
  // The table's statement as the schema keeps it, in the form compared: lower case, no space
  // beside punctuation, single spaces.
  static std::string normalised(const std::string& sql);
};

}  // namespace kelvara::guard
