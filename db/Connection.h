#pragma once

#include "db/Params.h"

#include <string>
#include <vector>

struct sqlite3;

namespace kelvara::db {

class Encryption;

// A database connection configured by name=value parameter lines (DriverID, Database, Password).
class Connection {
 public:
  explicit Connection(Encryption& encryption);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Replaces every parameter; an open connection is closed first.
  void setParams(std::vector<std::string> nameValueLines);
  const std::vector<std::string>& params() const { return params_; }
  std::string param(const std::string& name) const;

  void open();
  void close();
  bool connected() const { return db_ != nullptr; }

  void execSQL(const std::string& sql, const Params& params = {});
  sqlite3* handle() const;

 private:
  Encryption& encryption_;
  std::vector<std::string> params_;
  sqlite3* db_ = nullptr;
};

}  // namespace kelvara::db
