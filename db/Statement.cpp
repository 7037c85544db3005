#include "db/Statement.h"

#include "db/DbError.h"

#include <sqlite3.h>

namespace kelvara::db {

namespace {

[[noreturn]] void fail(sqlite3* db) {
  throw DbError(sqlite3_errmsg(db), sqlite3_extended_errcode(db));
}

}  // namespace

Statement::Statement(sqlite3* db, const std::string& sql, const Params& params) : db_(db) {
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
    fail(db_);
  for (const auto& [name, value] : params) {
    const std::string placeholder = ":" + name;
    const int index = sqlite3_bind_parameter_index(stmt_, placeholder.c_str());
    if (index == 0) {
      sqlite3_finalize(stmt_);
      throw DbError("Parameter '" + name + "' not found");
    }
    if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK) {
      sqlite3_finalize(stmt_);
      fail(db_);
    }
  }
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_);
}

int Statement::columnCount() const {
  return sqlite3_column_count(stmt_);
}

std::string Statement::columnName(int index) const {
  return sqlite3_column_name(stmt_, index);
}

std::string Statement::columnText(int index) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  if (text == nullptr) return {};
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

}  // namespace kelvara::db
