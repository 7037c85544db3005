// How long one account guessing without pause needs to find the parent password, with the guard's
// wait after wrong ones: the real GuessBackoff over simulated time, each guess as soon as it may
// go. The check's own time is not counted (it only adds). Also the same with the guard restarted
// after every guess, and the wait of before (capped at 60 s, kept in memory only) for comparison.

#include "guard/GuessBackoff.h"
#include "guard/LedgerText.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kelvara::bench {
namespace {

using guard::GuessBackoff;
using Key = GuessBackoff::Key;

const Key kChild{Key::Kind::Password, 1001};

// The moment of each guess, from the first, in seconds.
struct Guesses {
  std::vector<double> at;
  double mean() const {
    double sum = 0;
    for (const double t : at)
      sum += t;
    return sum / static_cast<double>(at.size());
  }
  // The secret is any of them alike: found at the k-th guess with chance 1/N.
  double median() const { return at[at.size() / 2]; }
  double last() const { return at.back(); }
};

Guesses guessAll(std::size_t count, bool restartEachTime) {
  Guesses guesses;
  guesses.at.reserve(count);
  GuessBackoff backoff;
  std::int64_t nowMs = 0;
  for (std::size_t k = 0; k < count; ++k) {
    nowMs += backoff.waitLeftMs(kChild, nowMs);
    guesses.at.push_back(static_cast<double>(nowMs) / 1000.0);
    backoff.wrong(kChild, nowMs);
    if (restartEachTime) {
      // Killed and started again a second later: what the ledger kept, and nothing else.
      const auto kept = backoff.counts();
      nowMs += 1000;
      backoff = GuessBackoff();
      backoff.restore(kept, nowMs);
    }
  }
  return guesses;
}

// The wait of before: a second for the first two, doubling to a minute, cleared by a restart.
Guesses guessAllBefore(std::size_t count) {
  Guesses guesses;
  double now = 0;
  for (std::size_t k = 0; k < count; ++k) {
    guesses.at.push_back(now);
    const int inARow = static_cast<int>(k) + 1;
    now += inARow <= 2 ? 1.0 : std::min(60.0, static_cast<double>(1LL << std::min(inARow - 2, 6)));
  }
  return guesses;
}

std::string shown(double seconds) {
  char text[64];
  if (seconds < 2 * 86400.0) {
    std::snprintf(text, sizeof text, "%.1f h", seconds / 3600.0);
  } else if (seconds < 2 * 365.25 * 86400.0) {
    std::snprintf(text, sizeof text, "%.1f days", seconds / 86400.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f years", seconds / (365.25 * 86400.0));
  }
  return text;
}

void row(const char* what, const std::function<double(const Guesses&)>& of, const Guesses& four,
         const Guesses& six) {
  std::printf("%-44s %16s %16s\n", what, shown(of(four)).c_str(), shown(of(six)).c_str());
}

}  // namespace
}  // namespace kelvara::bench

int main() {
  using namespace kelvara;
  using namespace kelvara::bench;

  std::printf("The wait after each wrong password in a row:");
  for (int inARow = 1; inARow <= 15; ++inARow)
    std::printf(" %lld", static_cast<long long>(GuessBackoff::waitMs(inARow) / 1000));
  std::printf(" ... s (at most %lld s)\n\n", static_cast<long long>(GuessBackoff::kLongestWaitMs / 1000));

  const Guesses four = guessAll(10000, false);
  const Guesses six = guessAll(1000000, false);
  const Guesses fourRestarted = guessAll(10000, true);
  const Guesses sixRestarted = guessAll(1000000, true);
  const Guesses fourBefore = guessAllBefore(10000);
  const Guesses sixBefore = guessAllBefore(1000000);

  std::printf("One account guessing without pause, the password any of them alike:\n");
  std::printf("%-44s %16s %16s\n", "", "4 digits", "6 digits");
  row("mean time to find it", &Guesses::mean, four, six);
  row("median", &Guesses::median, four, six);
  row("at the latest (every one tried)", &Guesses::last, four, six);
  row("mean, the guard restarted after each guess", &Guesses::mean, fourRestarted, sixRestarted);
  row("mean, with the wait of before (60 s at most)", &Guesses::mean, fourBefore, sixBefore);
  std::printf("%-44s %16.0f %16.0f\n", "mean wait a guess, over every one (s)", four.last() / 10000,
              six.last() / 1000000);

  // The ledger's share of it: the counts at their bound, written at each wrong one.
  guard::LedgerRow row{{"2026-12-17", "guard$00112233445566778899aabbccddeeff", "045:00", "012:34"},
                       "pbkdf2-sha256$300000$00$11",
                       guard::WeekPlan(45),
                       {},
                       {}};
  const std::size_t plain = guard::LedgerText::ofRow(row).size();
  for (std::uint32_t uid = 0; uid < GuessBackoff::kMostCounts; ++uid)
    row.guesses.push_back({{Key::Kind::Password, 4000000000u + uid}, 1000000000});
  constexpr int kRounds = 2000;
  std::size_t bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    const std::string text = guard::LedgerText::ofRow(row);
    bytes = text.size();
    if (!guard::LedgerText::row(text)) std::printf("the ledger did not read back\n");
  }
  const double us =
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / kRounds;
  std::printf(
      "\nThe ledger with %zu counts (the most kept): %zu bytes (%zu without them); written and read "
      "back in %.0f us\n",
      GuessBackoff::kMostCounts, bytes, plain, us);
  return 0;
}
