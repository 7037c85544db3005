// kelvara-guard: run as root by its systemd unit. Counts the day's time down on its own clock
// while a counted session is active, keeps the shared store to that count, and powers the machine
// off at zero, a moment after the program would have.
#include "BuildSettings.h"
#include "budget/PasswordHash.h"
#include "budget/RemainingTimeText.h"
#include "guard/GuardService.h"
#include "guard/linux/FileGuardLedger.h"
#include "guard/linux/GuardBus.h"
#include "guard/linux/GuardDaemon.h"
#include "guard/linux/GuardFolders.h"
#include "guard/linux/LinuxStoreNames.h"
#include "guard/linux/LogindSessions.h"
#include "guard/linux/SystemBus.h"
#include "guard/store/SqlCipherGuardStore.h"
#include "platform/linux/LinuxCalendar.h"
#include "platform/linux/LinuxCommandLauncher.h"
#include "platform/linux/LinuxElapsedClock.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/OpenSslCrypto.h"

#include <systemd/sd-bus.h>

#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

namespace guard = kelvara::guard;
namespace platform = kelvara::platform;

struct Options {
  guard::GuardFolders folders = guard::GuardFolders::installed();
  bool status = false;
};

constexpr const char* kUsage =
    "usage: kelvara-guard [--data-folder FOLDER] [--ledger-folder FOLDER]\n"
    "       kelvara-guard --status\n"
    "  --data-folder FOLDER    the folder of the shared store set.sdb (default: the installation's)\n"
    "  --ledger-folder FOLDER  root's own copy of the store's last good row (default "
    "/var/lib/kelvara-guard)\n"
    "  --status                print what the running guard counts, and what it put back\n";

std::optional<Options> parse(int argc, char* argv[]) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (name == "--status" && argc == 2) {
      options.status = true;
      continue;
    }
    if (i + 1 >= argc || !options.folders.take(name, argv[++i])) return std::nullopt;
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
  if (options->status) return printStatus();

  platform::OpenSslCrypto crypto;
  platform::LinuxFileSystem files;
  guard::LinuxStoreNames names;
  platform::LinuxCalendar calendar;
  platform::LinuxElapsedClock elapsed;
  platform::LinuxCommandLauncher launcher;
  kelvara::PasswordHash passwordHash(crypto);
  guard::SqlCipherGuardStore store(options->folders.data, kelvara::build::kStorePassword, crypto, files,
                                   names, std::cerr);
  guard::FileGuardLedger ledger(options->folders.ledger, std::cerr);
  ledger.prepare();
  const auto nowMs = [&elapsed] { return elapsed.milliseconds(); };
  guard::GuardService service(store, ledger, passwordHash, crypto, calendar, guard::GuardTimings{}, nowMs,
                              timeOfDay, std::cerr);
  guard::LogindSessions sessions(nowMs, std::cerr);
  guard::GuardBus bus(service, std::cerr);
  guard::GuardDaemon daemon(
      service, bus, sessions, nowMs, [&launcher] { launcher.startHidden(kelvara::build::kPowerOffCommand); },
      std::cerr);
  std::cerr << "kelvara-guard: watching " << store.storePath() << std::endl;
  const int exitCode = daemon.run();
  service.stop();
  return exitCode;
}
