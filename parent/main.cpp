// kelvara: the parent's command. Reads what the guard counts, over the system bus, as any user,
// and with the parent password changes the day: more time, the week's budgets, a pause, exempt
// accounts.
#include "parent/CommandHelp.h"
#include "parent/GuardAccounts.h"
#include "parent/GuardClient.h"
#include "parent/GuardDayPause.h"
#include "parent/GuardExtraTime.h"
#include "parent/GuardHistoryReport.h"
#include "parent/GuardPairing.h"
#include "parent/GuardPasswordChange.h"
#include "parent/GuardStatus.h"
#include "parent/GuardWebSwitch.h"
#include "parent/GuardWeekPlan.h"
#include "parent/NumberArgument.h"
#include "parent/PageCertificate.h"
#include "parent/PairingAddress.h"
#include "parent/PairingArguments.h"
#include "parent/PasswordPrompt.h"
#include "parent/WeekdayList.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Words = std::vector<std::string_view>;

using namespace kelvara::parent::command_help;
using kelvara::parent::CommandHelp;
using kelvara::parent::GuardClient;

// Prompts on standard error, at a terminal only.
std::optional<std::string> askPassword(const char* prompt) {
  return kelvara::parent::askPassword(prompt, stdin, stderr);
}

struct Subcommand {
  CommandHelp help;
  int (*run)(const Words& words, const std::string& usage);
};

int badArguments(const std::string& reason, const std::string& usage) {
  if (!reason.empty()) std::cerr << "kelvara: " << reason << "\n";
  std::cerr << usage;
  return 2;
}

int runStatus(const Words& words, const std::string& usage) {
  if (!words.empty()) return badArguments("", usage);
  GuardClient guard(std::cerr);
  return kelvara::parent::printGuardStatus(guard, std::cout);
}

int runHistory(const Words& words, const std::string& usage) {
  constexpr unsigned kMostDays = 400;
  if (words.size() > 1) return badArguments("", usage);
  const auto days = words.empty() ? 7u : kelvara::parent::numberArgument(words[0], 1, kMostDays);
  if (!days) return badArguments("DAYS must be a number from 1 to " + std::to_string(kMostDays), usage);
  GuardClient guard(std::cerr);
  return kelvara::parent::printGuardHistory(guard, *days, std::cout);
}

int runPassword(const Words& words, const std::string& usage) {
  if (!words.empty()) return badArguments("", usage);
  GuardClient guard(std::cerr);
  return kelvara::parent::changeGuardPassword(guard, askPassword, std::cout, std::cerr);
}

int runGive(const Words& words, const std::string& usage) {
  if (words.size() != 1) return badArguments("", usage);
  const auto minutes = kelvara::parent::numberArgument(words[0], 1, 999);
  if (!minutes) return badArguments("MINUTES must be a number from 1 to 999", usage);
  GuardClient guard(std::cerr);
  return kelvara::parent::giveExtraTime(guard, *minutes, askPassword, std::cout, std::cerr);
}

int runRefuse(const Words& words, const std::string& usage) {
  if (!words.empty()) return badArguments("", usage);
  GuardClient guard(std::cerr);
  return kelvara::parent::refuseRequest(guard, askPassword, std::cout, std::cerr);
}

int runPlan(const Words& words, const std::string& usage) {
  GuardClient guard(std::cerr);
  if (words.empty()) return kelvara::parent::printWeekPlan(guard, std::cout);
  if (words.size() > 2) return badArguments("", usage);
  const auto minutes = kelvara::parent::numberArgument(words[0], 0, 999);
  if (!minutes) return badArguments("MINUTES must be a number from 0 to 999", usage);
  const auto days = kelvara::parent::parseWeekdays(words.size() == 2 ? words[1] : "all");
  if (!days)
    return badArguments("DAYS must be weekdays like mon-fri, sat,sun or mon,wed-fri, or all, not '" +
                            std::string(words[1]) + "'",
                        usage);
  return kelvara::parent::setWeekPlan(guard, *minutes, *days, askPassword, std::cout, std::cerr);
}

int runAccount(const Words& words, const std::string& usage, bool exempt) {
  if (words.size() != 1 || words[0].empty()) return badArguments("", usage);
  GuardClient guard(std::cerr);
  return kelvara::parent::setAccountExempt(guard, std::string(words[0]), exempt, askPassword, std::cout,
                                           std::cerr);
}

int runExempt(const Words& words, const std::string& usage) {
  return runAccount(words, usage, true);
}

int runLimit(const Words& words, const std::string& usage) {
  return runAccount(words, usage, false);
}

int runPause(const Words& words, const std::string& usage) {
  if (!words.empty()) return badArguments("", usage);
  GuardClient guard(std::cerr);
  return kelvara::parent::pauseDay(guard, askPassword, std::cout, std::cerr);
}

int runResume(const Words& words, const std::string& usage) {
  if (!words.empty()) return badArguments("", usage);
  GuardClient guard(std::cerr);
  return kelvara::parent::resumeCount(guard, std::cout);
}

int runPair(const Words& words, const std::string& usage) {
  using kelvara::parent::PairingAddress;
  using kelvara::parent::PairingArguments;
  std::string reason;
  const auto arguments = PairingArguments::parse(words, reason);
  if (!arguments) return badArguments(reason, usage);
  if (arguments->action == PairingArguments::Action::List)
    return kelvara::parent::printPairings(stdin, stderr, std::cout, std::cerr);
  if (arguments->action == PairingArguments::Action::Revoke)
    return kelvara::parent::revokePairing(arguments->id, stdin, stderr, std::cout, std::cerr);
  auto host = arguments->host.empty() ? PairingAddress::machineHost() : std::optional(arguments->host);
  if (!host)
    return badArguments(
        "this machine has no IPv4 address but its own loopback: give the one the phone reaches "
        "with --address HOST",
        usage);
  // The page's certificate is public: any account reads it, the key beside it stays root's.
  const std::string path = arguments->certificate.empty() ? KELVARA_WEB_CERTIFICATE : arguments->certificate;
  const auto certificate = kelvara::parent::PageCertificate::fromFile(path, reason);
  if (!certificate) {
    std::cerr << "kelvara: the phone page's certificate " << path << " will not do: " << reason
              << "\n  (the package makes it; give another with --certificate FILE)\n";
    return 2;
  }
  return kelvara::parent::pairPhone(arguments->name, PairingAddress(*host, arguments->port), *certificate,
                                    ::isatty(STDOUT_FILENO) == 1, stdin, stderr, std::cout, std::cerr);
}

int runWeb(const Words& words, const std::string& usage) {
  if (words.size() != 1 || (words[0] != "on" && words[0] != "off")) return badArguments("", usage);
  return kelvara::parent::switchWebPage(words[0] == "on", stdin, stderr, std::cout, std::cerr);
}

const std::vector<Subcommand>& subcommands() {
  using kelvara::parent::commandHelp;
  static const std::vector<Subcommand> all{
      {{"status", "print today's count, who counts it, the sessions, requests, exempt accounts, the plan",
        "usage: kelvara status\n"
        "  Asks the running guard (kelvara-guard.service) over the system bus and prints its answer.\n"
        "  Exit status: 0 when it answered, 1 when no guard answers, 2 for bad arguments.\n"},
       runStatus},
      {commandHelp("history"), runHistory},
      {commandHelp("give"), runGive},
      {commandHelp("refuse"), runRefuse},
      {commandHelp("plan"), runPlan},
      {commandHelp("exempt"), runExempt},
      {commandHelp("limit"), runLimit},
      {commandHelp("pause"), runPause},
      {commandHelp("resume"), runResume},
      {{"pair", "pair a phone: a QR code of the phone page's address; list or end pairings",
        std::string(
            "usage: kelvara pair [NAME] [--address HOST] [--port N] [--certificate FILE]\n"
            "       kelvara pair --list\n"
            "       kelvara pair --revoke ID\n"
            "  Pairs a phone named NAME (1 to 40 printable ASCII characters, default phone; at most ten\n"
            "  phones) and prints a QR code for it to scan, with the address below it:\n"
            "  https://HOST:PORT/pair#TOKEN&fp=KEY. The token lets the phone page check, give, refuse,\n"
            "  pause and plan as the parent does, and nothing else; it is shown this once. HOST is this\n"
            "  machine's first IPv4 address that is not its loopback, or the IPv4 or IPv6 address or host\n"
            "  name given; PORT is the phone page's, 8443 unless given. KEY is the SHA-256 of the public\n"
            "  key in the page's certificate, which the page checks the server against before it sends\n"
            "  the token; the certificate's own SHA-256 fingerprint is printed below the address, to\n"
            "  compare with the phone's browser. The certificate is FILE, or the installation's:\n"
            "    " KELVARA_WEB_CERTIFICATE "\n"
            "  --list prints the pairings, one a line: the id, the name and the day it was paired.\n"
            "  --revoke ID ends one: its phone's token no longer works. An ID no pairing has exits\n"
            "  with 2.\n") +
            kPasswordAsked + kPasswordExits},
       runPair},
      {{"web", "turn the phone page (kelvara-web.service) on or off",
        std::string("usage: kelvara web on|off\n"
                    "  Once the guard took the parent password, enables and starts the phone page's\n"
                    "  service (on), or stops and disables it (off). Only root may: anyone else is told\n"
                    "  the systemctl command to run as root, with exit status 4.\n") +
            kPasswordAsked + kPasswordExits},
       runWeb},
      {commandHelp("password"), runPassword},
  };
  return all;
}

std::string usage() {
  std::string text = "usage: kelvara COMMAND [ARGUMENTS]\n";
  for (const auto& command : subcommands()) {
    std::string name = command.help.name;
    name.resize(10, ' ');
    text += "  " + name + command.help.summary + "\n";
  }
  text +=
      "  --help    print this help; kelvara COMMAND --help prints the command's\n"
      "Exit status: 0 done, 1 no guard answers, 2 bad arguments, 3 the guard refused the password.\n";
  return text;
}

bool isHelp(std::string_view word) {
  return word == "--help" || word == "-h";
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 2 && isHelp(argv[1])) {
    std::cout << usage();
    return 0;
  }
  if (argc >= 2) {
    for (const auto& command : subcommands()) {
      if (std::string_view(argv[1]) != command.help.name) continue;
      const Words words(argv + 2, argv + argc);
      if (words.size() == 1 && isHelp(words[0])) {
        std::cout << command.help.usage;
        return 0;
      }
      return command.run(words, command.help.usage);
    }
    std::cerr << "kelvara: no command '" << argv[1] << "'\n";
  }
  std::cerr << usage();
  return 2;
}
