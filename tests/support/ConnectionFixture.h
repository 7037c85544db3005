#pragma once

#include "db/Connection.h"
#include "db/Encryption.h"
#include "db/Query.h"
#include "platform/SystemCrypto.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvara::test {

// A store file in a temporary folder and one counter row, written as the clock writes.
class ConnectionFixture : public ::testing::Test {
 protected:
  std::vector<std::string> params(const std::string& password = "brqzt_wn") {
    return {"DriverID=SQLite", "Database=" + path, "Password=" + password};
  }

  void createCounter() {
    db::Connection connection(encryption);
    connection.setParams(params());
    connection.open();
    connection.execSQL("create table t(n)");
    connection.execSQL("insert into t values(0)");
  }

  // On a connection of its own, as the clock writes once a second.
  void writeCounter(db::Connection& connection, int n) {
    connection.setParams(params());
    connection.open();
    connection.execSQL("update t set n=:n", {{"n", std::to_string(n)}});
  }

  int counter(db::Connection& connection) {
    connection.setParams(params());
    connection.open();
    db::Query query(connection);
    query.setSql("select n from t");
    query.open();
    return std::stoi(query.fieldAsText("n"));
  }

  TempDir dir;
  std::string path = dir.path() + "/set.sdb";
  const platform::Crypto& crypto = platform::systemCrypto();
  db::Encryption encryption{crypto};
};

}  // namespace kelvara::test
