// kelvara: the parent's command. Reads what the guard counts, over the system bus, as any user,
// and with the parent password changes the day: more time, the week's budgets, a pause, exempt
// accounts.
#include "parent/GuardAccounts.h"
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

constexpr const char* kPasswordExits =
    "  Exit status: 0 when the guard took it, 1 when no guard answers, 2 for bad arguments (or no\n"
    "  password given), 3 when the guard refused the password: wrong, or too soon after a wrong one.\n";
constexpr const char* kPasswordAsked =
    "  The parent password is asked without echo; from a pipe, one line is read for it.\n";
// The commands that the phone page runs with a paired phone's token.
constexpr const char* kTokenTaken =
    "  A paired phone's token (see kelvara pair) is taken in place of the password.\n";

struct Subcommand {
  const char* name;
  const char* summary;
  std::string usage;
  int (*run)(const Words& words, const std::string& usage);
};

int badArguments(const std::string& reason, const std::string& usage) {
  if (!reason.empty()) std::cerr << "kelvara: " << reason << "\n";
  std::cerr << usage;
  return 2;
}

int runStatus(const Words& words, const std::string& usage) {
  if (!words.empty()) return badArguments("", usage);
  return kelvara::parent::printGuardStatus(std::cout, std::cerr);
}

int runHistory(const Words& words, const std::string& usage) {
  constexpr unsigned kMostDays = 400;
  if (words.size() > 1) return badArguments("", usage);
  const auto days = words.empty() ? 7u : kelvara::parent::numberArgument(words[0], 1, kMostDays);
  if (!days) return badArguments("DAYS must be a number from 1 to " + std::to_string(kMostDays), usage);
  return kelvara::parent::printGuardHistory(*days, std::cout, std::cerr);
}

int runPassword(const Words& words, const std::string& usage) {
  if (!words.empty()) return badArguments("", usage);
  return kelvara::parent::changeGuardPassword(stdin, stderr, std::cout, std::cerr);
}

int runGive(const Words& words, const std::string& usage) {
  if (words.size() != 1) return badArguments("", usage);
  const auto minutes = kelvara::parent::numberArgument(words[0], 1, 999);
  if (!minutes) return badArguments("MINUTES must be a number from 1 to 999", usage);
  return kelvara::parent::giveExtraTime(*minutes, stdin, stderr, std::cout, std::cerr);
}

int runRefuse(const Words& words, const std::string& usage) {
  if (!words.empty()) return badArguments("", usage);
  return kelvara::parent::refuseRequest(stdin, stderr, std::cout, std::cerr);
}

int runPlan(const Words& words, const std::string& usage) {
  if (words.empty()) return kelvara::parent::printWeekPlan(std::cout, std::cerr);
  if (words.size() > 2) return badArguments("", usage);
  const auto minutes = kelvara::parent::numberArgument(words[0], 0, 999);
  if (!minutes) return badArguments("MINUTES must be a number from 0 to 999", usage);
  const auto days = kelvara::parent::parseWeekdays(words.size() == 2 ? words[1] : "all");
  if (!days)
    return badArguments("DAYS must be weekdays like mon-fri, sat,sun or mon,wed-fri, or all, not '" +
                            std::string(words[1]) + "'",
                        usage);
  return kelvara::parent::setWeekPlan(*minutes, *days, stdin, stderr, std::cout, std::cerr);
}

int runAccount(const Words& words, const std::string& usage, bool exempt) {
  if (words.size() != 1 || words[0].empty()) return badArguments("", usage);
  return kelvara::parent::setAccountExempt(std::string(words[0]), exempt, stdin, stderr, std::cout,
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
  return kelvara::parent::pauseDay(stdin, stderr, std::cout, std::cerr);
}

int runResume(const Words& words, const std::string& usage) {
  if (!words.empty()) return badArguments("", usage);
  return kelvara::parent::resumeCount(std::cout, std::cerr);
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
  static const std::vector<Subcommand> all{
      {"status", "print today's count, who counts it, the sessions, requests, exempt accounts, the plan",
       "usage: kelvara status\n"
       "  Asks the running guard (kelvara-guard.service) over the system bus and prints its answer.\n"
       "  Exit status: 0 when it answered, 1 when no guard answers, 2 for bad arguments.\n",
       runStatus},
      {"history", "print the latest days: budget, minutes used, extra time, restorations, a bar a day",
       "usage: kelvara history [DAYS]\n"
       "  Prints the latest DAYS days (1 to 400, default 7) that the guard counted, latest first: the\n"
       "  budget, the minutes used, the extra minutes given and the restorations, with a bar of the\n"
       "  time used: \u2588 within the budget, \u2593 beyond it, \u00b7 the budget left unused,\n"
       "  \u2591 extra time left unused.\n"
       "  Exit status: 0 when the guard answered, 1 when no guard answers, 2 for bad arguments.\n",
       runHistory},
      {"give", "give MINUTES more today (answers the child's request for more time)",
       std::string("usage: kelvara give MINUTES\n"
                   "  Gives today MINUTES (1 to 999) more than is left, without restarting the day, and\n"
                   "  answers the child's open request for more time, if any, as given. Prints what is\n"
                   "  left today.\n") +
           kPasswordAsked + kTokenTaken + kPasswordExits,
       runGive},
      {"refuse", "answer the child's open request for more time \"no\"",
       std::string("usage: kelvara refuse\n"
                   "  Answers the child's open request for more time \"no\". With no request open the\n"
                   "  guard refuses, which exits with 2.\n") +
           kPasswordAsked + kTokenTaken + kPasswordExits,
       runRefuse},
      {"plan", "print the week's budgets, or set MINUTES on some weekdays",
       std::string(
           "usage: kelvara plan [MINUTES [DAYS]]\n"
           "  Without arguments, prints the budget of each weekday, Monday first, today marked.\n"
           "  With MINUTES (0 to 999), makes it the budget of DAYS (default all): three-letter weekday\n"
           "  names and ranges of them, comma-separated, in any case, or all: mon-fri, sat,sun,\n"
           "  mon,wed-fri. A range runs forward through the week and may wrap past Sunday: fri-mon is\n"
           "  Friday to Monday. When today is among DAYS, today's budget changes at once and what is\n"
           "  left moves by the difference (never below nothing): time used stays used.\n") +
           kPasswordAsked + kTokenTaken + kPasswordExits,
       runPlan},
      {"exempt", "never count USER's time (a parent's own account)",
       std::string("usage: kelvara exempt USER\n"
                   "  The guard no longer counts the account USER (its login name). At zero, while an\n"
                   "  exempt account is logged on, the guard ends the counted sessions instead of\n"
                   "  powering off. A name that is no account on the machine exits with 2.\n") +
           kPasswordAsked + kPasswordExits,
       runExempt},
      {"limit", "count USER's time again",
       std::string("usage: kelvara limit USER\n"
                   "  The guard counts the account USER (its login name) again. A name that is no\n"
                   "  account on the machine exits with 2.\n") +
           kPasswordAsked + kPasswordExits,
       runLimit},
      {"pause", "hold the count until `kelvara resume` or the day's end",
       std::string("usage: kelvara pause\n"
                   "  Holds the count until `kelvara resume` or the day's end, whoever is logged on.\n") +
           kPasswordAsked + kTokenTaken + kPasswordExits,
       runPause},
      {"resume", "let the count go on after any pause (no password)",
       "usage: kelvara resume\n"
       "  Ends any pause, the command's or the program's; anyone may, with no password.\n"
       "  Exit status: 0 when the guard answered, 1 when no guard answers, 2 for bad arguments.\n",
       runResume},
      {"pair", "pair a phone: a QR code of the phone page's address; list or end pairings",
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
           kPasswordAsked + kPasswordExits,
       runPair},
      {"web", "turn the phone page (kelvara-web.service) on or off",
       std::string("usage: kelvara web on|off\n"
                   "  Once the guard took the parent password, enables and starts the phone page's\n"
                   "  service (on), or stops and disables it (off). Only root may: anyone else is told\n"
                   "  the systemctl command to run as root, with exit status 4.\n") +
           kPasswordAsked + kPasswordExits,
       runWeb},
      {"password", "change the parent password (asks for the current one)",
       "usage: kelvara password\n"
       "  Asks for the parent password, then the new one (1 to 8 digits) twice, without echo, and\n"
       "  gives them to the guard. From a pipe it reads one line for each.\n"
       "  Exit status: 0 when the guard took it, 1 when no guard answers, 2 for bad arguments or a new\n"
       "  password that is none, 3 when the guard refused the parent password.\n",
       runPassword},
  };
  return all;
}

std::string usage() {
  std::string text = "usage: kelvara COMMAND [ARGUMENTS]\n";
  for (const auto& command : subcommands()) {
    std::string name = command.name;
    name.resize(10, ' ');
    text += "  " + name + command.summary + "\n";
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
      if (std::string_view(argv[1]) != command.name) continue;
      const Words words(argv + 2, argv + argc);
      if (words.size() == 1 && isHelp(words[0])) {
        std::cout << command.usage;
        return 0;
      }
      return command.run(words, command.usage);
    }
    std::cerr << "kelvara: no command '" << argv[1] << "'\n";
  }
  std::cerr << usage();
  return 2;
}
