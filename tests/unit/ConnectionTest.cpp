#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Encryption.h"
#include "db/Query.h"
#include "platform/SystemCrypto.h"
#include "tests/support/ConnectionFixture.h"
#include "tests/support/StoreFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace kelvara::test {
namespace {

using ConnectionTest = ConnectionFixture;

TEST_F(ConnectionTest, AFileWeWriteOpensWithThePasswordAndTheOtherWayRound) {
  db::Connection connection(encryption);
  connection.setParams(params());
  connection.open();
  connection.execSQL("create table t(a text)");
  connection.execSQL("insert into t values(:a)", {{"a", "ours"}});
  connection.close();

  StoreFile file(path, "brqzt_wn");
  EXPECT_EQ(file.rows("select a from t"), (std::vector<std::vector<std::string>>{{"ours"}}));
  file.exec("insert into t values('theirs')");

  connection.open();
  db::Query query(connection);
  query.setSql("select count(*) as n from t");
  query.open();
  EXPECT_EQ(query.fieldAsText("n"), "2");
}

TEST_F(ConnectionTest, TheKeyIsDerivedOncePerProcessNotPerOpen) {
  db::Connection connection(encryption);
  for (int i = 0; i < 5; ++i) {
    connection.setParams(params());
    connection.open();
    connection.execSQL("create table if not exists t(a)");
  }
  EXPECT_EQ(encryption.derivations(), 1);
}

TEST_F(ConnectionTest, SettingParametersClosesAndReplaces) {
  db::Connection connection(encryption);
  connection.setParams(params());
  connection.open();
  EXPECT_TRUE(connection.connected());
  connection.setParams(params());
  EXPECT_FALSE(connection.connected());
  EXPECT_EQ(connection.params().size(), 3u);
}

TEST_F(ConnectionTest, ErrorsCarrySqliteMessages) {
  db::Connection connection(encryption);
  connection.setParams(params());
  connection.open();
  try {
    connection.execSQL("select * from SetTable");
    FAIL();
  } catch (const db::DbError& error) {
    EXPECT_STREQ(error.what(), "no such table: SetTable");
  }
  db::Query query(connection);
  query.setSql("select 1 as one");
  query.open();
  EXPECT_THROW(query.fieldAsText("two"), db::DbError);
  connection.execSQL("create table t(a)");
  connection.close();

  connection.setParams(params("wrong"));
  try {
    connection.open();
    FAIL();
  } catch (const db::DbError& error) {
    EXPECT_STREQ(error.what(), "file is encrypted or is not a database");
  }
  EXPECT_FALSE(connection.connected());
}

TEST_F(ConnectionTest, AQueryWithoutRowsReadsEmptyFields) {
  db::Connection connection(encryption);
  connection.setParams(params());
  connection.open();
  connection.execSQL("create table t(a)");
  db::Query query(connection);
  query.setSql("select * from t");
  query.open();
  EXPECT_EQ(query.fieldAsText("a"), "");
}

TEST_F(ConnectionTest, AfterManyWritesTheFileIsOneAnyReaderOpensWithThePassword) {
  createCounter();
  db::Connection connection(encryption);
  for (int n = 1; n <= 60; ++n)
    writeCounter(connection, n);
  connection.close();

  // Beside the store stays at most an empty journal: nothing a reader would roll back.
  const std::string journal = path + "-journal";
  if (std::filesystem::exists(journal)) {
    EXPECT_EQ(std::filesystem::file_size(journal), 0u);
  }
  StoreFile file(path, "brqzt_wn");
  EXPECT_EQ(file.rows("select n from t"), (std::vector<std::vector<std::string>>{{"60"}}));

  // A reader that writes removes the journal; the next write of ours must make a new one.
  file.exec("update t set n=61");
  EXPECT_EQ(std::filesystem::exists(journal), !StoreFile::kWritesDeleteTheJournal);
  writeCounter(connection, 62);
  connection.close();
  EXPECT_EQ(file.rows("select n from t"), (std::vector<std::vector<std::string>>{{"62"}}));
}

// A file that anyone may write may hold statements without end: bounded work is interrupted and
// said to be so, a lock held by another is a lock, and the connection works on after either.
TEST_F(ConnectionTest, BoundedWorkStopsWhatNeverEndsAndTellsItFromALock) {
  createCounter();
  db::Connection connection(encryption);
  db::WorkLimits limits;
  limits.workMs = 50;
  limits.lockWaitMs = 50;
  connection.setWorkLimits(limits);
  connection.setParams(params());
  connection.open();
  const struct {
    const char* name;
    const char* sql;
    bool overran;  // stopped by the bounds, not refused by a limit
  } endless[] = {
      {"a recursion", "with recursive r(n) as (select 1 union all select n+1 from r) select count(*) from r",
       true},
      {"a value beyond the largest", "select length(zeroblob(100000000))", false},
      {"a join of joins",
       "with recursive r(n) as (select 1 union all select n+1 from r limit 100000) "
       "select count(*) from r a, r b",
       true},
  };
  for (const auto& statement : endless) {
    SCOPED_TRACE(statement.name);
    connection.beginWork();
    try {
      connection.execSQL(statement.sql);
      ADD_FAILURE() << "ran to its end";
    } catch (const db::DbError& error) {
      EXPECT_FALSE(error.busy()) << error.what();
      EXPECT_EQ(connection.overran(), statement.overran) << error.what();
    }
    connection.beginWork();
    EXPECT_EQ(counter(connection), 0) << "the connection works on";
    EXPECT_FALSE(connection.overran());
  }

  std::atomic<bool> ready{false};
  std::thread holder([&] { StoreFile(path, "brqzt_wn").holdLock(std::chrono::milliseconds(500), ready); });
  while (!ready)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  connection.beginWork();
  try {
    connection.execSQL("update t set n=1");
    ADD_FAILURE() << "wrote through another's lock";
  } catch (const db::DbError& error) {
    EXPECT_TRUE(error.busy()) << error.what();
    EXPECT_FALSE(connection.overran()) << "a lock is no overrun";
  }
  holder.join();
}

}  // namespace
}  // namespace kelvara::test
