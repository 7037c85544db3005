// What the parent waits for after pressing Enter: one PasswordHash::verify, on the UI thread.

#include "budget/PasswordHash.h"
#include "platform/linux/OpenSslCrypto.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace kelvara::bench {
namespace {

constexpr int kCalibrationRuns = 5;
constexpr int kRounds = 9;

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// One iteration count with a stored hash of its own and the times of its checks.
struct Candidate {
  Candidate(const platform::Crypto& crypto, unsigned count, const char* why)
      : iterations(count), note(why), hasher(crypto, count), stored(hasher.hash("580917")) {}

  void verifyOnce() {
    const double cpuBefore = threadCpuMs();
    const auto wallBefore = std::chrono::steady_clock::now();
    if (!hasher.verify("580917", stored))
      std::fprintf(stderr, "verify failed at %u iterations\n", iterations);
    wallMs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallBefore).count());
    cpuMs.push_back(threadCpuMs() - cpuBefore);
  }

  unsigned iterations;
  const char* note;
  PasswordHash hasher;
  std::string stored;
  std::vector<double> wallMs;
  std::vector<double> cpuMs;
};

unsigned roundedIterations(double iterations) {
  return static_cast<unsigned>(std::lround(iterations / 10000.0)) * 10000u;
}

}  // namespace
}  // namespace kelvara::bench

int main() {
  using namespace kelvara;
  using namespace kelvara::bench;
  const platform::OpenSslCrypto crypto;

  Candidate current(crypto, PasswordHash::kDefaultIterations, "kDefaultIterations");
  for (int i = 0; i < kCalibrationRuns; ++i)
    current.verifyOnce();
  const double msPerIteration = median(current.cpuMs) / PasswordHash::kDefaultIterations;
  current.wallMs.clear();
  current.cpuMs.clear();

  std::vector<Candidate> candidates;
  candidates.emplace_back(crypto, roundedIterations(50 / msPerIteration), "about 50 ms");
  candidates.emplace_back(crypto, roundedIterations(75 / msPerIteration), "about 75 ms");
  candidates.emplace_back(crypto, roundedIterations(100 / msPerIteration), "about 100 ms");
  // Rounds take turns over the counts, so that a slow spell of the machine falls on all of them.
  for (int round = 0; round < kRounds; ++round) {
    current.verifyOnce();
    for (auto& candidate : candidates)
      candidate.verifyOnce();
  }

  std::printf("PasswordHash::verify (PBKDF2-HMAC-SHA256): median of %d checks each, interleaved\n\n",
              kRounds);
  std::printf("%10s %8s %8s %8s %8s\n", "iterations", "wall ms", "CPU ms", "min ms", "max ms");
  const auto print = [](const Candidate& candidate) {
    std::printf("%10u %8.1f %8.1f %8.1f %8.1f  %s\n", candidate.iterations, median(candidate.wallMs),
                median(candidate.cpuMs), *std::min_element(candidate.wallMs.begin(), candidate.wallMs.end()),
                *std::max_element(candidate.wallMs.begin(), candidate.wallMs.end()), candidate.note);
  };
  print(current);
  for (const auto& candidate : candidates)
    print(candidate);
  return 0;
}
