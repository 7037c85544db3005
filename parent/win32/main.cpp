// kelvara.exe: the parent's command on Windows. Reads what the guard service counts, over its named
// pipe, as any user, and with the parent password answers the child's request for more time and
// holds the count: the Linux command's status, give, refuse, pause and resume.
#include "parent/NumberArgument.h"
#include "parent/win32/PipeCommands.h"
#include "parent/win32/PipeGuardClient.h"
#include "parent/win32/Utf8Console.h"
#include "platform/win32/WideText.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

using kelvara::parent::PipeGuardClient;
using Words = std::vector<std::string>;

constexpr const char* kPasswordExits =
    "  The parent password is asked without echo; from a pipe, one line is read for it. A paired\n"
    "  phone's token is taken in place of the password.\n"
    "  Exit status: 0 when the guard took it, 1 when no guard answers, 2 for bad arguments (or no\n"
    "  password given), 3 when the guard refused the password: wrong, or too soon after a wrong one.\n";
constexpr const char* kReadExits =
    "  Exit status: 0 when the guard answered, 1 when no guard answers, 2 for bad arguments.\n";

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
  PipeGuardClient guard(std::cerr);
  return kelvara::parent::printGuardStatus(guard, std::cout);
}

int runGive(const Words& words, const std::string& usage) {
  if (words.size() != 1) return badArguments("", usage);
  const auto minutes = kelvara::parent::numberArgument(words[0], 1, 999);
  if (!minutes) return badArguments("MINUTES must be a number from 1 to 999", usage);
  PipeGuardClient guard(std::cerr);
  return kelvara::parent::giveExtraTime(guard, *minutes, std::cout, std::cerr);
}

int runRefuse(const Words& words, const std::string& usage) {
  if (!words.empty()) return badArguments("", usage);
  PipeGuardClient guard(std::cerr);
  return kelvara::parent::refuseRequest(guard, std::cout, std::cerr);
}

int runPause(const Words& words, const std::string& usage) {
  if (!words.empty()) return badArguments("", usage);
  PipeGuardClient guard(std::cerr);
  return kelvara::parent::pauseDay(guard, std::cout, std::cerr);
}

int runResume(const Words& words, const std::string& usage) {
  if (!words.empty()) return badArguments("", usage);
  PipeGuardClient guard(std::cerr);
  return kelvara::parent::resumeCount(guard, std::cout);
}

const std::vector<Subcommand>& subcommands() {
  static const std::vector<Subcommand> all{
      {"status", "print today's count, who counts it, the sessions, requests, exempt accounts, the plan",
       std::string(
           "usage: kelvara status\n"
           "  Asks the running guard (the kelvara-guard service) over its pipe and prints its answer.\n") +
           kReadExits,
       runStatus},
      {"give", "give MINUTES more today (answers the child's request for more time)",
       std::string("usage: kelvara give MINUTES\n"
                   "  Gives today MINUTES (1 to 999) more than is left, without restarting the day, and\n"
                   "  answers the child's open request for more time, if any, as given. Prints what is\n"
                   "  left today.\n") +
           kPasswordExits,
       runGive},
      {"refuse", "answer the child's open request for more time \"no\"",
       std::string("usage: kelvara refuse\n"
                   "  Answers the child's open request for more time \"no\". With no request open the\n"
                   "  guard refuses, which exits with 2.\n") +
           kPasswordExits,
       runRefuse},
      {"pause", "hold the count until `kelvara resume` or the day's end",
       std::string("usage: kelvara pause\n"
                   "  Holds the count until `kelvara resume` or the day's end, whoever is logged on.\n") +
           kPasswordExits,
       runPause},
      {"resume", "let the count go on after any pause (no password)",
       std::string("usage: kelvara resume\n"
                   "  Ends any pause, the command's or the program's; anyone may, with no password.\n") +
           kReadExits,
       runResume},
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

bool isHelp(const std::string& word) {
  return word == "--help" || word == "-h";
}

int run(const Words& arguments) {
  if (arguments.size() == 1 && isHelp(arguments[0])) {
    std::cout << usage();
    return 0;
  }
  if (!arguments.empty()) {
    for (const auto& command : subcommands()) {
      if (arguments[0] != command.name) continue;
      const Words words(arguments.begin() + 1, arguments.end());
      if (words.size() == 1 && isHelp(words[0])) {
        std::cout << command.usage;
        return 0;
      }
      return command.run(words, command.usage);
    }
    std::cerr << "kelvara: no command '" << arguments[0] << "'\n";
  }
  std::cerr << usage();
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  const kelvara::parent::Utf8Console console;
  Words arguments;
  for (int i = 1; i < argc; ++i)
    arguments.push_back(kelvara::platform::toUtf8(argv[i]));
  const int status = run(arguments);
  std::cout.flush();
  std::cerr.flush();
  return status;
}
