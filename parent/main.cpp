// kelvara: the parent's command. Reads what the guard counts, over the system bus, as any user.
#include "parent/GuardHistoryReport.h"
#include "parent/GuardPasswordChange.h"
#include "parent/GuardStatus.h"

#include <charconv>
#include <iostream>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "usage: kelvara COMMAND\n"
    "  status    print today's count, who counts it, the counted sessions and the last restorations\n"
    "  history   print the latest days: budget, minutes used, restorations, with a bar a day\n"
    "  password  change the parent password (asks for the current one)\n"
    "  --help    print this help\n";

constexpr const char* kStatusUsage =
    "usage: kelvara status\n"
    "  Asks the running guard (kelvara-guard.service) over the system bus and prints its answer.\n"
    "  Exit status: 0 when it answered, 1 when no guard answers, 2 for bad arguments.\n";

constexpr const char* kHistoryUsage =
    "usage: kelvara history [DAYS]\n"
    "  Prints the latest DAYS days (1 to 400, default 7) that the guard counted, latest first: the\n"
    "  budget, the minutes used and the restorations, with a bar of the time used.\n"
    "  Exit status: 0 when the guard answered, 1 when no guard answers, 2 for bad arguments.\n";

constexpr const char* kPasswordUsage =
    "usage: kelvara password\n"
    "  Asks for the parent password, then the new one (1 to 8 digits) twice, without echo, and\n"
    "  gives them to the guard. From a pipe it reads one line for each.\n"
    "  Exit status: 0 when the guard took it, 1 when no guard answers, 2 for bad arguments or a new\n"
    "  password that is none, 3 when the guard refused the parent password.\n";

constexpr unsigned kMostDays = 400;

bool isHelp(std::string_view word) {
  return word == "--help" || word == "-h";
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc == 2 && isHelp(argv[1])) {
    std::cout << kUsage;
    return 0;
  }
  if (argc >= 2 && std::string_view(argv[1]) == "status") {
    if (argc == 2) return kelvara::parent::printGuardStatus(std::cout, std::cerr);
    if (argc == 3 && isHelp(argv[2])) {
      std::cout << kStatusUsage;
      return 0;
    }
    std::cerr << kStatusUsage;
    return 2;
  }
  if (argc >= 2 && std::string_view(argv[1]) == "history") {
    if (argc == 3 && isHelp(argv[2])) {
      std::cout << kHistoryUsage;
      return 0;
    }
    unsigned days = 7;
    if (argc == 3) {
      const std::string_view text = argv[2];
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), days);
      if (error != std::errc() || end != text.data() + text.size() || days < 1 || days > kMostDays) {
        std::cerr << "kelvara: DAYS must be a number from 1 to " << kMostDays << "\n" << kHistoryUsage;
        return 2;
      }
    }
    if (argc <= 3) return kelvara::parent::printGuardHistory(days, std::cout, std::cerr);
    std::cerr << kHistoryUsage;
    return 2;
  }
  if (argc >= 2 && std::string_view(argv[1]) == "password") {
    if (argc == 2) return kelvara::parent::changeGuardPassword(stdin, stderr, std::cout, std::cerr);
    if (argc == 3 && isHelp(argv[2])) {
      std::cout << kPasswordUsage;
      return 0;
    }
    std::cerr << kPasswordUsage;
    return 2;
  }
  std::cerr << kUsage;
  return 2;
}
