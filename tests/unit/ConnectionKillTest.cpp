// Killing a writer needs fork and signals: this part runs on Linux only.
#include "db/Connection.h"
#include "db/Encryption.h"
#include "tests/support/ConnectionFixture.h"
#include "tests/support/StoreFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kelvara::test {
namespace {

class ConnectionKillTest : public ConnectionFixture {
 protected:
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
};

TEST_F(ConnectionKillTest, AKilledWriterLosesAtMostTheWriteInFlight) {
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
