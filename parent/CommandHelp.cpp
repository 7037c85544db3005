/*
 * Keeps one table of help entries, each a name, a one-line summary and a full usage text, and
 * finds an entry in it by name. The table is built at the first lookup and then shared by the
 * later ones, which only read it. Usage texts are put together from literals and the shared
 * sentences of command_help, so wording about the password, the token and the exit statuses is
 * changed there for the commands that append it. A name outside the table ends in an exception,
 * not in an empty entry.
 */
#include "parent/CommandHelp.h"

#include <stdexcept>
#include <vector>

namespace kelvara::parent {

namespace {

using namespace command_help;

// The table is a static local, so it is built once, at the first call, and is complete even for a
// caller that runs while other files' globals are still being set up. It lives until the program
// ends, which is what lets commandHelp hand out references into it.
const std::vector<CommandHelp>& all() {
  // Each + needs a std::string on one side, because two character pointers cannot be added: hence
  // the std::string around either the literal or the shared sentence. The shared sentences must
  // match what the command does: kTokenTaken stands only in give, refuse, plan and pause. The
  // entry for password writes its own exit statuses, since its 2 also covers a new password that
  // is none.
  static const std::vector<CommandHelp> help{
      {"history", "print the latest days: budget, minutes used, extra time, restorations, a bar a day",
       "usage: kelvara history [DAYS]\n"
       "  Prints the latest DAYS days (1 to 400, default 7) that the guard counted, latest first: the\n"
       "  budget, the minutes used, the extra minutes given and the restorations, with a bar of the\n"
       "  time used: \u2588 within the budget, \u2593 beyond it, \u00b7 the budget left unused,\n"
       "  \u2591 extra time left unused.\n" +
           std::string(kReadExits)},
      {"give", "give MINUTES more today (answers the child's request for more time)",
       std::string("usage: kelvara give MINUTES\n"
                   "  Gives today MINUTES (1 to 999) more than is left, without restarting the day, and\n"
                   "  answers the child's open request for more time, if any, as given. Prints what is\n"
                   "  left today.\n") +
           kPasswordAsked + kTokenTaken + kPasswordExits},
      {"refuse", "answer the child's open request for more time \"no\"",
       std::string("usage: kelvara refuse\n"
                   "  Answers the child's open request for more time \"no\". With no request open the\n"
                   "  guard refuses, which exits with 2.\n") +
           kPasswordAsked + kTokenTaken + kPasswordExits},
      {"plan", "print the week's budgets, or set MINUTES on some weekdays",
       std::string(
           "usage: kelvara plan [MINUTES [DAYS]]\n"
           "  Without arguments, prints the budget of each weekday, Monday first, today marked.\n"
           "  With MINUTES (0 to 999), makes it the budget of DAYS (default all): three-letter weekday\n"
           "  names and ranges of them, comma-separated, in any case, or all: mon-fri, sat,sun,\n"
           "  mon,wed-fri. A range runs forward through the week and may wrap past Sunday: fri-mon is\n"
           "  Friday to Monday. When today is among DAYS, today's budget changes at once and what is\n"
           "  left moves by the difference (never below nothing): time used stays used.\n") +
           kPasswordAsked + kTokenTaken + kPasswordExits},
      {"exempt", "never count USER's time (a parent's own account)",
       std::string("usage: kelvara exempt USER\n"
                   "  The guard no longer counts the account USER (its login name). At zero, while an\n"
                   "  exempt account is logged on, the guard ends the counted sessions instead of\n"
                   "  powering off. A name that is no account on the machine exits with 2.\n") +
           kPasswordAsked + kPasswordExits},
      {"limit", "count USER's time again",
       std::string("usage: kelvara limit USER\n"
                   "  The guard counts the account USER (its login name) again. A name that is no\n"
                   "  account on the machine exits with 2.\n") +
           kPasswordAsked + kPasswordExits},
      {"pause", "hold the count until `kelvara resume` or the day's end",
       std::string("usage: kelvara pause\n"
                   "  Holds the count until `kelvara resume` or the day's end, whoever is logged on.\n") +
           kPasswordAsked + kTokenTaken + kPasswordExits},
      {"resume", "let the count go on after any pause (no password)",
       "usage: kelvara resume\n"
       "  Ends any pause, the command's or the program's; anyone may, with no password.\n" +
           std::string(kReadExits)},
      {"password", "change the parent password (asks for the current one)",
       "usage: kelvara password\n"
       "  Asks for the parent password, then the new one (1 to 8 digits) twice, without echo, and\n"
       "  gives them to the guard. From a pipe it reads one line for each.\n"
       "  Exit status: 0 when the guard took it, 1 when no guard answers, 2 for bad arguments or a new\n"
       "  password that is none, 3 when the guard refused the parent password.\n"},
  };
  return help;
}

}  // namespace

// Goes through the table until a name is equal, letter for letter: "give" finds its entry, "Give"
// or "giv" finds none. The reference points into the static table, so the caller may keep it.
const CommandHelp& commandHelp(std::string_view name) {
  for (const auto& command : all())
    if (name == command.name) return command;
  // The view is copied into a std::string to be joined to the literal. Being a logic_error, it
  // tells of a wrong name in the program, not of a user's typing error.
  throw std::logic_error("kelvara has no command " + std::string(name));
}

}  // namespace kelvara::parent
