// set-parent-password: run as root by the package's postinst (and so by dpkg-reconfigure) while no
// guard runs. Reads the parent's password and the daily budget in minutes from standard input,
// one line each, never from its command line, and writes them to the guard's ledger and the
// shared store in the guard's own forms.
#include "BuildSettings.h"
#include "budget/ParentPassword.h"
#include "budget/PasswordHash.h"
#include "guard/ParentPasswordSetter.h"
#include "guard/linux/FileGuardLedger.h"
#include "guard/linux/GuardFolders.h"
#include "guard/linux/LinuxStoreNames.h"
#include "guard/store/SqlCipherGuardStore.h"
#include "platform/linux/LinuxCalendar.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/OpenSslCrypto.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

namespace guard = kelvara::guard;
namespace platform = kelvara::platform;

constexpr const char* kUsage =
    "usage: set-parent-password [--data-folder FOLDER] [--ledger-folder FOLDER] <ANSWERS\n"
    "  ANSWERS: the parent password (1 to 8 digits) on the first line, the daily budget in\n"
    "  minutes (1 to 999) on the second. Stop the guard first: it would write its own day back.\n";

std::optional<guard::GuardFolders> parse(int argc, char* argv[]) {
  auto folders = guard::GuardFolders::installed();
  for (int i = 1; i < argc; i += 2)
    if (i + 1 >= argc || !folders.take(argv[i], argv[i + 1])) return std::nullopt;
  return folders;
}

// The password leaves memory as soon as it is hashed.
void forget(std::string& text) {
  std::fill(text.begin(), text.end(), '\0');
  text.clear();
}

}  // namespace

int main(int argc, char* argv[]) {
  const auto options = parse(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  std::string password;
  std::string budget;
  std::getline(std::cin, password);
  std::getline(std::cin, budget);

  platform::OpenSslCrypto crypto;
  platform::LinuxFileSystem files;
  guard::LinuxStoreNames names;
  platform::LinuxCalendar calendar;
  const kelvara::PasswordHash passwordHash(crypto);
  guard::FileGuardLedger ledger(options->ledger, std::cerr);
  guard::SqlCipherGuardStore store(options->data, kelvara::build::kStorePassword, crypto, files, names,
                                   std::cerr);
  guard::ParentPasswordSetter setter(store, ledger, passwordHash, crypto, calendar, std::cerr);
  using Outcome = guard::ParentPasswordSetter::Outcome;
  Outcome outcome = Outcome::LedgerNotWritten;
  if (!kelvara::isParentPassword(password)) {
    outcome = Outcome::InvalidPassword;
  } else if (!guard::ParentPasswordSetter::isBudgetMinutes(budget)) {
    outcome = Outcome::InvalidBudget;
  } else if (ledger.prepare()) {
    outcome = setter.set(password, budget);
  }
  forget(password);
  switch (outcome) {
    case Outcome::Set:
      return 0;
    case Outcome::InvalidPassword:
      std::cerr << "kelvara: the parent password must be 1 to 8 digits: nothing was changed" << std::endl;
      return 2;
    case Outcome::InvalidBudget:
      std::cerr << "kelvara: the daily budget must be 1 to 999 minutes: nothing was changed" << std::endl;
      return 2;
    case Outcome::LedgerNotWritten:
    case Outcome::StoreNotWritten:
      break;
  }
  return 1;
}
