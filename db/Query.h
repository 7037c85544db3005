#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kelvara::db {

class Connection;

// Runs one SELECT and keeps its first row, read field by field as text.
class Query {
 public:
  explicit Query(Connection& connection);

  void clearSql() { sql_.clear(); }
  void setSql(std::string sql) { sql_ = std::move(sql); }
  void open();
  void close();
  bool active() const { return active_; }

  // The named field of the first row as text; empty when the result has no row.
  std::string fieldAsText(const std::string& name) const;

 private:
  Connection& connection_;
  std::string sql_;
  bool active_ = false;
  std::vector<std::string> columns_;
  std::vector<std::string> firstRow_;
};

}  // namespace kelvara::db
