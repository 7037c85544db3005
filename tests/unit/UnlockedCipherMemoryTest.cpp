// The memory lock is Linux's: this part runs on Linux only.
#include "db/Connection.h"
#include "tests/support/ConnectionFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace kelvara::test {
namespace {

// The "VmLck:" line of this process's status: memory held locked in RAM.
std::string lockedMemory() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmLck:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 6));
  return "no VmLck line";
}

using UnlockedCipherMemoryTest = ConnectionFixture;

TEST_F(UnlockedCipherMemoryTest, AnOpenStoreWithItsKeyAndPagesLocksNoMemory) {
  createCounter();
  db::Connection connection(encryption);
  writeCounter(connection, 1);
  ASSERT_TRUE(connection.connected());
  EXPECT_EQ(lockedMemory(), "0 kB");
  EXPECT_EQ(counter(connection), 1);
}

}  // namespace
}  // namespace kelvara::test
