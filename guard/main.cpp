// kelvara-guard: run as root by its systemd unit. Counts the day's time down in the shared store
// while a counted session is active and the program's own count has stopped, and powers the
// machine off at zero when the program does not.
#include "BuildSettings.h"
#include "budget/PasswordHash.h"
#include "budget/RemainingTimeText.h"
#include "guard/GuardBus.h"
#include "guard/GuardLedger.h"
#include "guard/GuardService.h"
#include "guard/GuardStore.h"
#include "guard/LogindSessions.h"
#include "guard/SystemBus.h"
#include "platform/linux/LinuxCalendar.h"
#include "platform/linux/LinuxCommandLauncher.h"
#include "platform/linux/LinuxElapsedClock.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/OpenSslCrypto.h"

#include <signal.h>
#include <systemd/sd-bus.h>
#include <time.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

namespace guard = kelvara::guard;
namespace platform = kelvara::platform;

volatile int stopRequested = 0;

void requestStop(int) {
  stopRequested = 1;
}

struct Options {
  std::string dataFolder = std::string(kelvara::build::kCommonAppData) + "/Quillmar";
  std::string ledgerFolder = std::string(kelvara::build::kCommonAppData) + "/kelvara-guard";
  guard::GuardTimings timings;
  bool status = false;
};

constexpr const char* kUsage =
    "usage: kelvara-guard [--data-folder FOLDER] [--ledger-folder FOLDER] [--stall-seconds N]\n"
    "       kelvara-guard --status\n"
    "  --data-folder FOLDER    the folder of the shared store set.sdb (default: the installation's)\n"
    "  --ledger-folder FOLDER  root's own copy of the store's last good row (default "
    "/var/lib/kelvara-guard)\n"
    "  --stall-seconds N       how long the program's count may stand still (1 to 60, default 5)\n"
    "  --status                print what the running guard counts, and what it put back\n";

std::optional<Options> parse(int argc, char* argv[]) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "--status" && argc == 2) {
      options.status = true;
      continue;
    }
    if (i + 1 >= argc) return std::nullopt;
    const std::string_view value = argv[++i];
    if (name == "--data-folder" && !value.empty()) {
      options.dataFolder = std::string(value);
    } else if (name == "--ledger-folder" && !value.empty()) {
      options.ledgerFolder = std::string(value);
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

std::string timeOfDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[32] = "";
  if (::localtime_r(&now, &local) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// The running guard's own words, over the bus: a parent needs no root for them.
int printStatus() {
  std::string problem;
  sd_bus* bus = guard::openSystemBus(problem);
  if (bus == nullptr) {
    std::cerr << "kelvara-guard: " << problem << std::endl;
    return 1;
  }
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const char* text = nullptr;
  int result = sd_bus_call_method(bus, guard::GuardBus::kName, guard::GuardBus::kPath,
                                  guard::GuardBus::kInterface, "Status", &error, &reply, "");
  if (result >= 0) result = sd_bus_message_read(reply, "s", &text);
  if (result >= 0)
    std::cout << text;
  else
    std::cerr << "kelvara-guard: no guard answers: "
              << (sd_bus_error_is_set(&error) ? error.message : std::strerror(-result)) << std::endl;
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(bus);
  return result >= 0 ? 0 : 1;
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

  if (options->status) return printStatus();

  platform::OpenSslCrypto crypto;
  platform::LinuxFileSystem files;
  platform::LinuxCalendar calendar;
  platform::LinuxElapsedClock elapsed;
  platform::LinuxCommandLauncher launcher;
  kelvara::PasswordHash passwordHash(crypto);
  guard::GuardStore store(options->dataFolder, kelvara::build::kStorePassword, crypto, files, std::cerr);
  guard::GuardLedger ledger(options->ledgerFolder, std::cerr);
  ledger.prepare();
  const auto nowMs = [&elapsed] { return elapsed.milliseconds(); };
  guard::LogindSessions sessions(nowMs, std::cerr);
  guard::GuardService service(store, ledger, passwordHash, calendar, options->timings, nowMs, timeOfDay,
                              std::cerr);
  service.start();
  guard::GuardBus bus(service, nowMs, std::cerr);
  std::cerr << "kelvara-guard: watching " << store.storePath() << std::endl;

  // Whole seconds after the start, on the monotonic clock: a late wake-up does not push the later
  // ones back.
  std::int64_t next = nowMs();
  while (!stopRequested) {
    if (service.tick(nowMs(), sessions.counted())) {
      std::cerr << "kelvara-guard: time is up: powering off" << std::endl;
      launcher.startHidden(kelvara::build::kPowerOffCommand);
    }
    next += 1000;
    bus.serveUntil(next, stopRequested);
  }
  return 0;
}
