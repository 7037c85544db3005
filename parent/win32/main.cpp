// kelvara.exe: the parent's command on Windows. Reads what the guard service counts, over its named
// pipe, as any user, and with the parent password changes the day: the Linux command's status,
// history, give, refuse, plan, exempt, limit, pause, resume and password, written once over
// GuardLink. Linux's pair and web are its phone page's, which Windows has not.
#include "parent/CommandHelp.h"
#include "parent/ParentCommand.h"
#include "parent/win32/ConsolePassword.h"
#include "parent/win32/PipeGuardClient.h"
#include "parent/win32/Utf8Console.h"
#include "platform/win32/WideText.h"

#include <iostream>
#include <memory>
#include <string>

namespace {

using kelvara::parent::PipeGuardClient;

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  const kelvara::parent::Utf8Console console;
  kelvara::parent::ParentCommand::Words arguments;
  for (int i = 1; i < argc; ++i)
    arguments.push_back(kelvara::platform::toUtf8(argv[i]));
  using namespace kelvara::parent::command_help;
  const kelvara::parent::ParentCommand command(
      [] { return std::make_unique<PipeGuardClient>(std::cerr); }, kelvara::parent::askConsolePassword,
      std::string(
          "usage: kelvara status\n"
          "  Asks the running guard (the kelvara-guard service) over its pipe and prints its answer.\n") +
          kReadExits,
      {}, std::cout, std::cerr);
  const int status = command.run(arguments);
  std::cout.flush();
  std::cerr.flush();
  return status;
}
