#include "db/Connection.h"
#include "db/DbError.h"
#include "db/Encryption.h"
#include "db/Query.h"
#include "platform/linux/OpenSslCrypto.h"
#include "tests/support/StoreFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace kelvara::test {
namespace {

class ConnectionTest : public ::testing::Test {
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

  // Writes n, n+1, ... and reports each committed n on the pipe, until killed.
  [[noreturn]] void writeUntilKilled(int from, int reportFd) {
    try {
      db::Encryption childEncryption(crypto);
      db::Connection connection(childEncryption);
      for (int n = from;; ++n) {
        writeCounter(connection, n);
        if (write(reportFd, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) break;
      }
    } catch (...) {
    }
    _exit(1);
  }

  TempDir dir;
  std::string path = dir.path() + "/set.sdb";
  platform::OpenSslCrypto crypto;
  db::Encryption encryption{crypto};
};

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
  EXPECT_FALSE(std::filesystem::exists(journal));
  writeCounter(connection, 62);
  connection.close();
  EXPECT_EQ(file.rows("select n from t"), (std::vector<std::vector<std::string>>{{"62"}}));
}

TEST_F(ConnectionTest, AKilledWriterLosesAtMostTheWriteInFlight) {
  createCounter();
  StoreFile file(path, "brqzt_wn");
  int stored = 0;
  // The kill lands at different points of a write: between statements, in the commit, in a sync.
  for (const int delayMicroseconds : {0, 150, 400, 900, 2000}) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(pipeFds[0]);
      writeUntilKilled(stored + 1, pipeFds[1]);
    }
    close(pipeFds[1]);
    int reported = stored;
    int n = 0;
    while (reported < stored + 5 && read(pipeFds[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n))
      reported = n;
    usleep(static_cast<useconds_t>(delayMicroseconds));
    kill(pid, SIGKILL);
    while (read(pipeFds[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n))
      reported = n;
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer failed before the kill";

    // The restarted program opens first and rolls back a write the kill cut short.
    db::Connection restarted(encryption);
    stored = counter(restarted);
    restarted.close();
    EXPECT_EQ(file.rows("select n from t"),
              (std::vector<std::vector<std::string>>{{std::to_string(stored)}}));
    EXPECT_GE(stored, reported) << "a committed write was lost, delay " << delayMicroseconds;
    EXPECT_LE(stored, reported + 1) << "delay " << delayMicroseconds;
  }
}

}  // namespace
}  // namespace kelvara::test
