#include "db/Connection.h"

#include "db/DbError.h"
#include "db/Encryption.h"
#include "db/Statement.h"

#include <sqlite3.h>

namespace kelvara::db {

Connection::Connection(Encryption& encryption) : encryption_(encryption) {}

Connection::~Connection() {
  close();
}

void Connection::setParams(std::vector<std::string> nameValueLines) {
  close();
  params_ = std::move(nameValueLines);
}

std::string Connection::param(const std::string& name) const {
  const std::string prefix = name + "=";
  for (const auto& line : params_)
    if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
  return {};
}

void Connection::open() {
  if (connected()) return;
  if (param("DriverID") != "SQLite") throw DbError("Unknown driver ID '" + param("DriverID") + "'");
  const std::string path = param("Database");
  // An existing file is opened without O_CREAT: in a shared folder with the sticky bit, Linux
  // refuses O_CREAT opens of another user's file (fs.protected_regular).
  sqlite3* db = nullptr;
  int result = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  if (result == SQLITE_CANTOPEN) {
    sqlite3_close(db);
    db = nullptr;
    result = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  }
  if (result != SQLITE_OK) {
    const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw DbError(message);
  }
  db_ = db;
  try {
    const std::string password = param("Password");
    if (!password.empty()) {
      const std::string key = encryption_.keyFor(path, password);
      execSQL("PRAGMA key = \"" + key + "\"");
    }
    // One sync of the journal and one of the file per write: a killed process loses nothing
    // that was committed, and power loss at worst the last commit.
    execSQL("PRAGMA synchronous = NORMAL");
    // Reading the schema proves the key now rather than at the first statement.
    Statement check(db_, "select count(*) from sqlite_master", {});
    check.step();
  } catch (...) {
    close();
    throw;
  }
}

void Connection::close() {
  if (db_ == nullptr) return;
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

void Connection::execSQL(const std::string& sql, const Params& params) {
  Statement statement(handle(), sql, params);
  while (statement.step()) {
  }
}

sqlite3* Connection::handle() const {
  if (db_ == nullptr) throw DbError("Connection is not open");
  return db_;
}

}  // namespace kelvara::db
