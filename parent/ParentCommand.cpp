/*
 * Holds the table of subcommands and sends each call to one of them. The constructor fills the
 * table with a help text and a function per entry; run finds the entry named by the first word and
 * hands it the remaining words, and usage lists the same table in the same order. The functions
 * made here check their words, then connect, then start one operation, whose exit status goes back
 * through run unchanged.
 */
#include "parent/ParentCommand.h"

#include "parent/GuardAccounts.h"
#include "parent/GuardDayPause.h"
#include "parent/GuardExtraTime.h"
#include "parent/GuardHistoryReport.h"
#include "parent/GuardPasswordChange.h"
#include "parent/GuardStatus.h"
#include "parent/GuardWeekPlan.h"
#include "parent/NumberArgument.h"
#include "parent/WeekdayList.h"

#include <ostream>
#include <utility>

namespace kelvara::parent {

namespace {

constexpr unsigned kMostHistoryDays = 400;
// The messages of give and plan spell out 999, so they must change together with this value.
constexpr unsigned kMostMinutes = 999;

bool isHelp(const std::string& word) {
  return word == "--help" || word == "-h";
}

}  // namespace

// The shared answer to bad words: with an empty reason the usage stands alone, and the status is 2
// either way.
int ParentCommand::badArguments(const std::string& reason, const std::string& usage, std::ostream& err) {
  if (!reason.empty()) err << "kelvara: " << reason << "\n";
  err << usage;
  return 2;
}

// The stored functions hold copies of connect and ask but references to out and err, so both
// streams must outlive this object.
ParentCommand::ParentCommand(Connect connect, AskPassword ask, std::string statusUsage,
                             std::vector<Subcommand> ownSubcommands, std::ostream& out, std::ostream& err)
    : out_(out), err_(err) {
  // Each subcommand connects only once its arguments read, so that bad arguments never wait on
  // a guard.
  const auto bad = [&err](const std::string& reason, const std::string& usage) {
    // Captures err and not this, so the functions in the table do not depend on where the object
    // lives.
    return badArguments(reason, usage, err);
  };
  // exempt and limit are one operation with opposite flags, so they share this function; an empty
  // account name is refused before a connection is made.
  const auto account = [connect, ask, bad, &out, &err](const Words& words, const std::string& usage,
                                                       bool exempt) {
    if (words.size() != 1 || words[0].empty()) return bad("", usage);
    return setAccountExempt(*connect(), words[0], exempt, ask, out, err);
  };
  subcommands_ = {
      {{"status", "print today's count, who counts it, the sessions, requests, exempt accounts, the plan",
        std::move(statusUsage)},
       [connect, bad, &out](const Words& words, const std::string& usage) {
         if (!words.empty()) return bad("", usage);
         // What connect() returns is a temporary that lasts to the end of this statement, so it
         // covers the whole call and is not kept after it.
         return printGuardStatus(*connect(), out);
       }},
      {commandHelp("history"),
       [connect, bad, &out](const Words& words, const std::string& usage) {
         if (words.size() > 1) return bad("", usage);
         // Without a word the report covers 7 days; 7u converts to the optional that
         // numberArgument returns, so the default passes through the same test.
         const auto days = words.empty() ? 7u : numberArgument(words[0], 1, kMostHistoryDays);
         if (!days) return bad("DAYS must be a number from 1 to " + std::to_string(kMostHistoryDays), usage);
         return printGuardHistory(*connect(), *days, out);
       }},
      {commandHelp("give"),
       [connect, ask, bad, &out, &err](const Words& words, const std::string& usage) {
         if (words.size() != 1) return bad("", usage);
         const auto minutes = numberArgument(words[0], 1, kMostMinutes);
         if (!minutes) return bad("MINUTES must be a number from 1 to 999", usage);
         return giveExtraTime(*connect(), *minutes, ask, out, err);
       }},
      {commandHelp("refuse"),
       [connect, ask, bad, &out, &err](const Words& words, const std::string& usage) {
         if (!words.empty()) return bad("", usage);
         return refuseRequest(*connect(), ask, out, err);
       }},
      {commandHelp("plan"),
       [connect, ask, bad, &out, &err](const Words& words, const std::string& usage) {
         // No words show the plan, with no password asked; one sets the budget for "all", two for
         // the days named.
         if (words.empty()) return printWeekPlan(*connect(), out);
         if (words.size() > 2) return bad("", usage);
         // The least is 0 here and 1 for give: a day's budget may be nothing, extra time may not.
         const auto minutes = numberArgument(words[0], 0, kMostMinutes);
         if (!minutes) return bad("MINUTES must be a number from 0 to 999", usage);
         // The message below reads words[1], which relies on parseWeekdays accepting "all": with a
         // single word there is no words[1].
         const auto days = parseWeekdays(words.size() == 2 ? words[1] : "all");
         if (!days)
           return bad(
               "DAYS must be weekdays like mon-fri, sat,sun or mon,wed-fri, or all, not '" + words[1] + "'",
               usage);
         return setWeekPlan(*connect(), *minutes, *days, ask, out, err);
       }},
      {commandHelp("exempt"),
       [account](const Words& words, const std::string& usage) { return account(words, usage, true); }},
      {commandHelp("limit"),
       [account](const Words& words, const std::string& usage) { return account(words, usage, false); }},
      {commandHelp("pause"),
       [connect, ask, bad, &out, &err](const Words& words, const std::string& usage) {
         if (!words.empty()) return bad("", usage);
         return pauseDay(*connect(), ask, out, err);
       }},
      {commandHelp("resume"),
       [connect, bad, &out](const Words& words, const std::string& usage) {
         if (!words.empty()) return bad("", usage);
         // Resuming is handed no ask, unlike pausing, so it has no password prompt to use.
         return resumeCount(*connect(), out);
       }},
  };
  // The caller's subcommands are listed between resume and password. Since run takes the first
  // match, one named like an entry above would never be reached.
  for (auto& own : ownSubcommands)
    subcommands_.push_back(std::move(own));
  subcommands_.push_back({commandHelp("password"),
                          [connect, ask, bad, &out, &err](const Words& words, const std::string& usage) {
                            if (!words.empty()) return bad("", usage);
                            return changeGuardPassword(*connect(), ask, out, err);
                          }});
}

std::string ParentCommand::usage() const {
  std::string text = "usage: kelvara COMMAND [ARGUMENTS]\n";
  for (const auto& command : subcommands_) {
    std::string name = command.help.name;
    // Pads a short name to 10 columns so that the summaries line up; a longer one would be cut to
    // 10 characters, in this listing only.
    name.resize(10, ' ');
    text += "  " + name + command.help.summary + "\n";
  }
  text +=
      "  --help    print this help; kelvara COMMAND --help prints the command's\n"
      "Exit status: 0 done, 1 no guard answers, 2 bad arguments, 3 the guard refused the password.\n";
  return text;
}

int ParentCommand::run(const Words& arguments) const {
  // Help that was asked for goes to out with status 0; the same text after a bad call goes to err
  // with status 2.
  if (arguments.size() == 1 && isHelp(arguments[0])) {
    out_ << usage();
    return 0;
  }
  if (!arguments.empty()) {
    for (const auto& command : subcommands_) {
      if (arguments[0] != command.help.name) continue;
      const Words words(arguments.begin() + 1, arguments.end());
      // A subcommand's help is answered before its function runs, so it needs no guard; it counts
      // only as the sole word after the name.
      if (words.size() == 1 && isHelp(words[0])) {
        out_ << command.help.usage;
        return 0;
      }
      return command.run(words, command.help.usage);
    }
    err_ << "kelvara: no command '" << arguments[0] << "'\n";
  }
  // Reached with no words at all, or after the message about an unknown command.
  err_ << usage();
  return 2;
}

}  // namespace kelvara::parent
