// kelvara: the parent's command. Reads what the guard counts, over the system bus, as any user.
#include "parent/GuardStatus.h"

#include <iostream>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "usage: kelvara COMMAND\n"
    "  status    print today's count, who counts it, the counted sessions and the last restorations\n"
    "  --help    print this help\n";

constexpr const char* kStatusUsage =
    "usage: kelvara status\n"
    "  Asks the running guard (kelvara-guard.service) over the system bus and prints its answer.\n"
    "  Exit status: 0 when it answered, 1 when no guard answers, 2 for bad arguments.\n";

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
  std::cerr << kUsage;
  return 2;
}
