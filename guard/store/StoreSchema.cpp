#include "guard/store/StoreSchema.h"

#include "db/Connection.h"
#include "db/Statement.h"

#include <cctype>

namespace kelvara::guard {

namespace {

// Every version of the program has made its table with this statement (with or without "if not
// exists", which the schema does not keep).
constexpr const char* kProgramsTable =
    "create table settable(id integer primary key,today string(10),code text,settime string(6),"
    "resttime string(6))";

bool punctuation(char c) {
  return c == '(' || c == ')' || c == ',';
}

std::string shown(const std::string& text) {
  std::string out;
  for (const char c : text.substr(0, 60))
    out += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
  return text.size() > 60 ? out + "..." : out;
}

}  // namespace

std::string StoreSchema::normalised(const std::string& sql) {
  std::string out;
  bool space = false;
  for (const char c : sql) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = true;
      continue;
    }
    if (space && !out.empty() && !punctuation(c) && !punctuation(out.back())) out += ' ';
    space = false;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string StoreSchema::problemOf(db::Connection& connection) {
  db::Statement entries(connection.handle(), "select type, name, tbl_name, sql from sqlite_master", {});
  int count = 0;
  std::string problem;
  while (entries.step()) {
    ++count;
    const std::string type = entries.columnText(0);
    const std::string name = entries.columnText(1);
    if (type == "table" && name == "SetTable" && entries.columnText(2) == "SetTable" &&
        normalised(entries.columnText(3)) == kProgramsTable)
      continue;
    if (problem.empty()) problem = "a " + shown(type) + " '" + shown(name) + "' that the program never made";
    // Enough to tell; the rest is not read.
    break;
  }
  if (problem.empty() && count == 0) problem = "no table SetTable";
  return problem;
}

}  // namespace kelvara::guard
