// kelvara.exe: the parent's command on Windows. Reads what the guard service counts, over its named
// pipe, as any user, and with the parent password changes the day: the Linux command's status,
// history, give, refuse, plan, exempt, limit, pause, resume and password, written once over
// GuardLink. Linux's pair and web are its phone page's, which Windows has not.
#include "parent/CommandHelp.h"
#include "parent/GuardAccounts.h"
#include "parent/GuardDayPause.h"
#include "parent/GuardExtraTime.h"
#include "parent/GuardHistoryReport.h"
#include "parent/GuardPasswordChange.h"
#include "parent/GuardStatus.h"
#include "parent/GuardWeekPlan.h"
#include "parent/NumberArgument.h"
#include "parent/WeekdayList.h"
#include "parent/win32/ConsolePassword.h"
#include "parent/win32/PipeGuardClient.h"
#include "parent/win32/Utf8Console.h"
#include "platform/win32/WideText.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

using kelvara::parent::PipeGuardClient;
using Words = std::vector<std::string>;

using namespace kelvara::parent::command_help;
using kelvara::parent::askConsolePassword;
using kelvara::parent::CommandHelp;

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
  PipeGuardClient guard(std::cerr);
  return kelvara::parent::printGuardStatus(guard, std::cout);
}

int runHistory(const Words& words, const std::string& usage) {
  constexpr unsigned kMostDays = 400;
  if (words.size() > 1) return badArguments("", usage);
  const auto days = words.empty() ? 7u : kelvara::parent::numberArgument(words[0], 1, kMostDays);
  if (!days) return badArguments("DAYS must be a number from 1 to " + std::to_string(kMostDays), usage);
  PipeGuardClient guard(std::cerr);
  return kelvara::parent::printGuardHistory(guard, *days, std::cout);
}

int runPassword(const Words& words, const std::string& usage) {
  if (!words.empty()) return badArguments("", usage);
  PipeGuardClient guard(std::cerr);
  return kelvara::parent::changeGuardPassword(guard, askConsolePassword, std::cout, std::cerr);
}

int runGive(const Words& words, const std::string& usage) {
  if (words.size() != 1) return badArguments("", usage);
  const auto minutes = kelvara::parent::numberArgument(words[0], 1, 999);
  if (!minutes) return badArguments("MINUTES must be a number from 1 to 999", usage);
  PipeGuardClient guard(std::cerr);
  return kelvara::parent::giveExtraTime(guard, *minutes, askConsolePassword, std::cout, std::cerr);
}

int runRefuse(const Words& words, const std::string& usage) {
  if (!words.empty()) return badArguments("", usage);
  PipeGuardClient guard(std::cerr);
  return kelvara::parent::refuseRequest(guard, askConsolePassword, std::cout, std::cerr);
}

int runPlan(const Words& words, const std::string& usage) {
  PipeGuardClient guard(std::cerr);
  if (words.empty()) return kelvara::parent::printWeekPlan(guard, std::cout);
  if (words.size() > 2) return badArguments("", usage);
  const auto minutes = kelvara::parent::numberArgument(words[0], 0, 999);
  if (!minutes) return badArguments("MINUTES must be a number from 0 to 999", usage);
  const auto days = kelvara::parent::parseWeekdays(words.size() == 2 ? words[1] : "all");
  if (!days)
    return badArguments(
        "DAYS must be weekdays like mon-fri, sat,sun or mon,wed-fri, or all, not '" + words[1] + "'", usage);
  return kelvara::parent::setWeekPlan(guard, *minutes, *days, askConsolePassword, std::cout, std::cerr);
}

int runAccount(const Words& words, const std::string& usage, bool exempt) {
  if (words.size() != 1 || words[0].empty()) return badArguments("", usage);
  PipeGuardClient guard(std::cerr);
  return kelvara::parent::setAccountExempt(guard, words[0], exempt, askConsolePassword, std::cout, std::cerr);
}

int runExempt(const Words& words, const std::string& usage) {
  return runAccount(words, usage, true);
}

int runLimit(const Words& words, const std::string& usage) {
  return runAccount(words, usage, false);
}

int runPause(const Words& words, const std::string& usage) {
  if (!words.empty()) return badArguments("", usage);
  PipeGuardClient guard(std::cerr);
  return kelvara::parent::pauseDay(guard, askConsolePassword, std::cout, std::cerr);
}

int runResume(const Words& words, const std::string& usage) {
  if (!words.empty()) return badArguments("", usage);
  PipeGuardClient guard(std::cerr);
  return kelvara::parent::resumeCount(guard, std::cout);
}

const std::vector<Subcommand>& subcommands() {
  using kelvara::parent::commandHelp;
  static const std::vector<Subcommand> all{
      {{"status", "print today's count, who counts it, the sessions, requests, exempt accounts, the plan",
        std::string(
            "usage: kelvara status\n"
            "  Asks the running guard (the kelvara-guard service) over its pipe and prints its answer.\n") +
            kReadExits},
       runStatus},
      {commandHelp("history"), runHistory},
      {commandHelp("give"), runGive},
      {commandHelp("refuse"), runRefuse},
      {commandHelp("plan"), runPlan},
      {commandHelp("exempt"), runExempt},
      {commandHelp("limit"), runLimit},
      {commandHelp("pause"), runPause},
      {commandHelp("resume"), runResume},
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
      if (arguments[0] != command.help.name) continue;
      const Words words(arguments.begin() + 1, arguments.end());
      if (words.size() == 1 && isHelp(words[0])) {
        std::cout << command.help.usage;
        return 0;
      }
      return command.run(words, command.help.usage);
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
