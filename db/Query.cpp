#include "db/Query.h"

#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Statement.h"

namespace kelvara::db {

Query::Query(Connection& connection) : connection_(connection) {}

void Query::open() {
  close();
  Statement statement(connection_.handle(), sql_, {});
  const bool hasRow = statement.step();
  for (int i = 0; i < statement.columnCount(); ++i) {
    columns_.push_back(statement.columnName(i));
    firstRow_.push_back(hasRow ? statement.columnText(i) : std::string());
  }
  active_ = true;
}

void Query::close() {
  active_ = false;
  columns_.clear();
  firstRow_.clear();
}

std::string Query::fieldAsText(const std::string& name) const {
  if (!active_) throw DbError("Query is not open");
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i] == name) return firstRow_[i];
  throw DbError("Field '" + name + "' not found");
}

}  // namespace kelvara::db
