// What the guard's second costs over a store a child has worked on: the read that finds each
// plant, and the new store that takes its place. Every figure must stay far below the second.
#include "guard/linux/LinuxStoreNames.h"
#include "guard/store/SqlCipherGuardStore.h"
#include "platform/SystemCrypto.h"
#include "platform/linux/LinuxFileSystem.h"
#include "tests/support/HostileStorePlants.h"
#include "tests/support/StoreFile.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace kelvara;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 15;
constexpr const char* kKey = "brqzt_wn";
const LoadedSettings kRow{"2026-12-15", "guard$00112233445566778899aabbccddeeff", "045:00", "030:00"};

double millisecondsOf(const std::function<void()>& work) {
  const auto began = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - began).count();
}

void print(const std::string& what, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  std::printf("  %-52s median %7.2f ms  worst %7.2f ms\n", what.c_str(), times[times.size() / 2],
              times.back());
}

}  // namespace

int main() {
  test::TempDir temp;
  platform::LinuxFileSystem files;
  guard::LinuxStoreNames names;
  std::ostringstream log;
  guard::SqlCipherGuardStore store(temp.path(), kKey, platform::systemCrypto(), files, names, log);
  const test::StoreFile child(temp.path() + "/set.sdb", kKey);

  std::printf("The guard's read of a store a child worked on (%d rounds each)\n", kRounds);
  std::vector<double> untouched;
  std::vector<double> replaced;
  for (int round = 0; round < kRounds; ++round) {
    store.replace(kRow);
    store.read();
    // A write by the program: the store is read again, not taken from the last reading.
    child.exec("update SetTable set Resttime='029:59' where ID=1");
    untouched.push_back(millisecondsOf([&] { store.read(); }));
  }
  print("the program's own store, changed", untouched);
  for (const auto& plant : test::plants()) {
    std::vector<double> reads;
    for (int round = 0; round < kRounds; ++round) {
      store.replace(kRow);
      store.read();
      for (const auto& statement : plant.statements)
        child.exec(statement);
      reads.push_back(millisecondsOf([&] {
        if (store.read().state != guard::StoreReading::State::Unreadable) std::printf("  (not found!)\n");
      }));
      replaced.push_back(millisecondsOf([&] { store.replace(kRow); }));
    }
    print(plant.name, reads);
  }
  print("the new store in its place", replaced);
  return 0;
}
