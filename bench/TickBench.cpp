// The once-a-second tick as the program runs it: the whole window's behaviour over a real store in
// a temporary folder, with the platform's own file system, calendar and elapsed clock. Prints the
// CPU time per tick; the store's write is most of it (StoreWriteBench takes that apart).

#include "platform/linux/LinuxElapsedClock.h"
#include "tests/support/LinuxStoreForm.h"
#include "tests/support/TempDir.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace kelvara::bench {
namespace {

double cpuMicroseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Microseconds of CPU per tick over rounds of ticks; the median round.
double ticks(int rounds, int perRound) {
  test::TempDir dir;
  test::LinuxStoreForm rig(dir.path());
  auto& view = rig.view;
  auto& form = rig.form;
  form.FormCreate();
  std::vector<double> perTick;
  for (int round = 0; round < rounds; ++round) {
    const double start = cpuMicroseconds();
    for (int i = 0; i < perRound; ++i)
      view.timer1.fire();
    perTick.push_back((cpuMicroseconds() - start) / perRound);
  }
  form.FormDestroy();
  std::sort(perTick.begin(), perTick.end());
  return perTick[perTick.size() / 2];
}

double clockReads(int count) {
  const platform::LinuxElapsedClock clock;
  std::int64_t sum = 0;
  const double start = cpuMicroseconds();
  for (int i = 0; i < count; ++i)
    sum += clock.milliseconds();
  const double per = (cpuMicroseconds() - start) / count;
  if (sum == 42) std::puts("");
  return per;
}

}  // namespace
}  // namespace kelvara::bench

int main(int argc, char* argv[]) {
  // TickBench ROUNDS TICKS: that many only, for counting instructions under callgrind.
  const int rounds = argc == 3 ? std::atoi(argv[1]) : 9;
  const int perRound = argc == 3 ? std::atoi(argv[2]) : 200;
  const double tick = kelvara::bench::ticks(rounds, perRound);
  std::printf("tick, store write included: %.1f us CPU (median of %d rounds of %d ticks)\n", tick, rounds,
              perRound);
  if (argc == 3) return 0;
  std::printf("elapsed clock read: %.3f us CPU\n", kelvara::bench::clockReads(1000000));
  return 0;
}
