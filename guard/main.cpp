// kelvara-guard: run as root by its systemd unit. Counts the day's time down in the shared store
// while a counted session is active and the program's own count has stopped, and powers the
// machine off at zero when the program does not.
#include "BuildSettings.h"
#include "budget/RemainingTimeText.h"
#include "guard/GuardCount.h"
#include "guard/GuardStore.h"
#include "guard/LogindSessions.h"
#include "platform/linux/LinuxCalendar.h"
#include "platform/linux/LinuxCommandLauncher.h"
#include "platform/linux/LinuxElapsedClock.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/OpenSslCrypto.h"

#include <signal.h>
#include <time.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

namespace guard = kelvara::guard;
namespace platform = kelvara::platform;

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) {
  stopRequested = 1;
}

struct Options {
  std::string dataFolder = std::string(kelvara::build::kCommonAppData) + "/Quillmar";
  guard::GuardTimings timings;
};

constexpr const char* kUsage =
    "usage: kelvara-guard [--data-folder FOLDER] [--stall-seconds N]\n"
    "  --data-folder FOLDER  the folder of the shared store set.sdb (default: the installation's)\n"
    "  --stall-seconds N     how long the program's count may stand still (1 to 60, default 5)\n";

std::optional<Options> parse(int argc, char* argv[]) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string_view value = argv[++i];
    if (name == "--data-folder" && !value.empty()) {
      options.dataFolder = std::string(value);
    } else if (name == "--stall-seconds") {
      int seconds = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
      if (error != std::errc() || end != value.data() + value.size() || seconds < 1 || seconds > 60)
        return std::nullopt;
      options.timings.stallMs = seconds * 1000LL;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// The next whole second after the start, on the monotonic clock: a late wake-up does not push the
// later ones back.
void sleepUntil(const timespec& deadline) {
  while (!stopRequested && ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  const auto options = parse(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  struct sigaction action {};
  action.sa_handler = requestStop;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);

  platform::OpenSslCrypto crypto;
  platform::LinuxFileSystem files;
  platform::LinuxCalendar calendar;
  platform::LinuxElapsedClock elapsed;
  platform::LinuxCommandLauncher launcher;
  guard::GuardStore store(options->dataFolder, kelvara::build::kStorePassword, crypto, files, calendar,
                          std::cerr);
  guard::LogindSessions sessions(std::cerr);
  store.rollDayOver();
  guard::GuardCount count(options->timings, std::string(kelvara::remaining_time::kFullBudget));
  std::cerr << "kelvara-guard: watching " << store.storePath() << std::endl;

  timespec next{};
  ::clock_gettime(CLOCK_MONOTONIC, &next);
  bool wasCounting = false;
  while (!stopRequested) {
    const bool active = !sessions.counted().empty();
    const auto step = count.tick(elapsed.milliseconds(), active, store.readRemaining());
    if (count.counting() != wasCounting) {
      wasCounting = count.counting();
      std::cerr << (wasCounting ? "kelvara-guard: the program's count stands still: counting\n"
                                : "kelvara-guard: the program counts again\n")
                << std::flush;
    }
    if (step.write) store.writeRemaining(*step.write);
    if (step.powerOff) {
      std::cerr << "kelvara-guard: time is up: powering off" << std::endl;
      launcher.startHidden(kelvara::build::kPowerOffCommand);
    }
    ++next.tv_sec;
    sleepUntil(next);
  }
  return 0;
}
