/*
 * Runs the parent's commands against a fake guard, with prepared lines in place of a terminal, and
 * compares the exit status, the calls that reached the guard and the printed text. The first tests
 * call the command functions directly; the later ones go through ParentCommand, which picks the
 * subcommand by its first word and gets its link to the guard from a callable. For the built-in
 * commands status 0 means done, 1 that no guard answers, 2 that the input was bad or the guard
 * said Invalid, and 3 that the password was wrong or came too soon.
 */
#include "parent/GuardAccounts.h"
#include "parent/GuardDayPause.h"
#include "parent/GuardExtraTime.h"
#include "parent/GuardHistoryReport.h"
#include "parent/GuardPasswordChange.h"
#include "parent/GuardStatus.h"
#include "parent/GuardWeekPlan.h"
#include "parent/HistoryChart.h"
#include "parent/ParentCommand.h"
#include "tests/support/FakeGuardLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kelvara::test {
namespace {

using Calls = std::vector<std::string>;

// The commands as each system's kelvara runs them, over a guard that answers as the case says and
// a parent who types the case's lines.
struct CommandRun {
  explicit CommandRun(std::deque<std::string> typed) : lines(std::move(typed)) {}

  // The callable holds this, so the CommandRun must outlive it. It notes the prompt before it
  // looks for a line, so a prompt with nothing left to read is counted too and then returns
  // nullopt, as at the end of input.
  parent::AskPassword ask() {
    return [this](const char* prompt) -> std::optional<std::string> {
      prompts.push_back(prompt);
      if (lines.empty()) return std::nullopt;
      std::string line = lines.front();
      lines.pop_front();
      return line;
    };
  }

  std::deque<std::string> lines;
  std::vector<std::string> prompts;
  std::ostringstream out;
  std::ostringstream err;
  // Declared after err, whose reference it is given: members are built in this order, and the link
  // writes "no guard answers" to that stream.
  FakeGuardLink guard{err};
};

using Command = std::function<int(CommandRun&)>;

const Command give15 = [](CommandRun& r) {
  return parent::giveExtraTime(r.guard, 15, r.ask(), r.out, r.err);
};
const Command refuse = [](CommandRun& r) { return parent::refuseRequest(r.guard, r.ask(), r.out, r.err); };
const Command pause = [](CommandRun& r) { return parent::pauseDay(r.guard, r.ask(), r.out, r.err); };
// Takes neither a password nor err; the message about a missing guard comes from the link itself.
const Command resume = [](CommandRun& r) { return parent::resumeCount(r.guard, r.out); };
// 6 and 7 are Saturday and Sunday: "sat,sun" on the command line reaches the guard as the same two
// numbers.
const Command weekend45 = [](CommandRun& r) {
  return parent::setWeekPlan(r.guard, 45, {6, 7}, r.ask(), r.out, r.err);
};
// The flag is the one difference from limitAnna: true reaches the guard as exempt, false as limit.
const Command exemptAnna = [](CommandRun& r) {
  return parent::setAccountExempt(r.guard, "anna", true, r.ask(), r.out, r.err);
};
const Command limitAnna = [](CommandRun& r) {
  return parent::setAccountExempt(r.guard, "anna", false, r.ask(), r.out, r.err);
};
const Command newPassword = [](CommandRun& r) {
  return parent::changeGuardPassword(r.guard, r.ask(), r.out, r.err);
};

TEST(ParentCommandsTest, EachCommandAsksTheGuardOnceItAnswersAndSaysWhatItDid) {
  struct Case {
    const char* name;
    Command command;
    std::deque<std::string> typed;
    bool answers;
    // The refusal the fake gives, or "" for a guard that agrees. The command puts it into words,
    // so the same Invalid speaks of minutes after give and of an unknown account after exempt.
    const char* refusal;
    int status;
    // The calls in order with password and arguments, so a step left out or made twice shows.
    Calls calls;
    // Null where out is not compared: the week's table is checked in a test of its own.
    const char* out;
    const char* err;  // what err holds, in full
    std::size_t prompts;
  };
  // Commands that need a password first ask whether a guard is present, and with none they stop
  // before prompting. The change of password does not: it takes three lines, checks the new
  // password itself and then makes the one call setPassword, so a mismatch or a bad new password
  // leaves calls empty. After a success, give, pause, resume and the plan ask for today, to print
  // what is left.
  const Case cases[] = {
      {"give",
       give15,
       {"580917"},
       true,
       "",
       0,
       {"present", "give 580917 15", "today"},
       "gave 15 minutes more today\nleft today: 012:34\n",
       "",
       1},
      {"give, no guard: no password asked",
       give15,
       {"580917"},
       false,
       "",
       1,
       {"present"},
       "",
       "kelvara: no guard answers (fake)\n",
       0},
      {"give, no password typed",
       give15,
       {},
       true,
       "",
       2,
       {"present"},
       "",
       "kelvara: no password given\n",
       1},
      {"give, a wrong password",
       give15,
       {"1"},
       true,
       "WrongPassword",
       3,
       {"present", "give 1 15"},
       "",
       "kelvara: the guard refused: wrong password\n",
       1},
      {"give, too soon after one",
       give15,
       {"580917"},
       true,
       "TooSoon",
       3,
       {"present", "give 580917 15"},
       "",
       "kelvara: the guard refused: too soon after a wrong password; wait a minute and try again\n",
       1},
      {"give, more than the guard gives",
       give15,
       {"580917"},
       true,
       "Invalid",
       2,
       {"present", "give 580917 15"},
       "",
       "kelvara: the guard refused: it gives 1 to 999 minutes at a time\n",
       1},
      {"refuse",
       refuse,
       {"580917"},
       true,
       "",
       0,
       {"present", "refuse 580917"},
       "the request for more time is refused\n",
       "",
       1},
      {"refuse with no request open",
       refuse,
       {"580917"},
       true,
       "Invalid",
       2,
       {"present", "refuse 580917"},
       "",
       "kelvara: the guard refused: no request for more time is open\n",
       1},
      {"pause",
       pause,
       {"580917"},
       true,
       "",
       0,
       {"present", "pauseDay 580917", "today"},
       "the count is paused until `kelvara resume` or the day's end\nleft today: 012:34\n",
       "",
       1},
      {"pause, a wrong password",
       pause,
       {"1"},
       true,
       "WrongPassword",
       3,
       {"present", "pauseDay 1"},
       "",
       "kelvara: the guard refused: wrong password\n",
       1},
      {"resume: no password",
       resume,
       {},
       true,
       "",
       0,
       {"resume", "today"},
       "the count goes on\nleft today: 012:34\n",
       "",
       0},
      {"resume, no guard", resume, {}, false, "", 1, {"resume"}, "", "kelvara: no guard answers (fake)\n", 0},
      {"plan the weekend",
       weekend45,
       {"580917"},
       true,
       "",
       0,
       {"present", "setPlan 580917 45 6 7", "plan", "today"},
       nullptr,
       "",
       1},
      {"plan, a wrong password",
       weekend45,
       {"1"},
       true,
       "WrongPassword",
       3,
       {"present", "setPlan 1 45 6 7"},
       "",
       "kelvara: the guard refused: wrong password\n",
       1},
      {"plan, refused as none",
       weekend45,
       {"580917"},
       true,
       "Invalid",
       2,
       {"present", "setPlan 580917 45 6 7"},
       "",
       "kelvara: the guard refused: a budget is 0 to 999 minutes, on one or more weekdays\n",
       1},
      {"exempt",
       exemptAnna,
       {"580917"},
       true,
       "",
       0,
       {"present", "exempt 580917 anna"},
       "anna is exempt: the guard does not count its time\n",
       "",
       1},
      {"exempt, no such account",
       exemptAnna,
       {"580917"},
       true,
       "Invalid",
       2,
       {"present", "exempt 580917 anna"},
       "",
       "kelvara: the guard refused: no account on this machine is named 'anna'\n",
       1},
      {"limit",
       limitAnna,
       {"580917"},
       true,
       "",
       0,
       {"present", "limit 580917 anna"},
       "anna is counted again\n",
       "",
       1},
      {"limit, no guard",
       limitAnna,
       {"580917"},
       false,
       "",
       1,
       {"present"},
       "",
       "kelvara: no guard answers (fake)\n",
       0},
      {"a new password",
       newPassword,
       {"580917", "1234", "1234"},
       true,
       "",
       0,
       {"setPassword 580917 1234"},
       "the parent password is changed\n",
       "",
       3},
      {"a new password typed differently",
       newPassword,
       {"580917", "1234", "1235"},
       true,
       "",
       2,
       {},
       "",
       "kelvara: the new passwords differ\n",
       3},
      {"a new password that is none",
       newPassword,
       {"580917", "12ab", "12ab"},
       true,
       "",
       2,
       {},
       "",
       "kelvara: a parent password is 1 to 8 digits\n",
       3},
      {"a new password of nine digits",
       newPassword,
       {"580917", "123456789", "123456789"},
       true,
       "",
       2,
       {},
       "",
       "kelvara: a parent password is 1 to 8 digits\n",
       3},
      {"the input ends before the second",
       newPassword,
       {"580917", "1234"},
       true,
       "",
       2,
       {},
       "",
       "kelvara: no password given\n",
       3},
      {"no current password", newPassword, {}, true, "", 2, {}, "", "kelvara: no password given\n", 1},
      {"a new password, the current one wrong",
       newPassword,
       {"1", "1234", "1234"},
       true,
       "WrongPassword",
       3,
       {"setPassword 1 1234"},
       "",
       "kelvara: the guard refused: wrong password\n",
       3},
      {"a new password, no guard",
       newPassword,
       {"580917", "1234", "1234"},
       false,
       "",
       1,
       {"setPassword 580917 1234"},
       "",
       "kelvara: no guard answers (fake)\n",
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandRun run(c.typed);
    run.guard.answers = c.answers;
    run.guard.refusal = c.refusal;
    // 754 s are 12 min 34 s, which the commands print as 012:34.
    run.guard.day.remainingSeconds = 754;
    EXPECT_EQ(c.command(run), c.status);
    EXPECT_EQ(run.guard.calls, c.calls);
    if (c.out != nullptr) {
      EXPECT_EQ(run.out.str(), c.out);
    }
    EXPECT_EQ(run.err.str(), c.err);
    EXPECT_EQ(run.prompts.size(), c.prompts);
    EXPECT_EQ(run.err.str().find("580917"), std::string::npos) << "no password said";
  }
}

TEST(ParentCommandsTest, APlanSetPrintsTheWeekAndWhatIsLeft) {
  CommandRun run({"580917"});
  run.guard.day.paused = true;
  ASSERT_EQ(parent::setWeekPlan(run.guard, 45, {6, 7}, run.ask(), run.out, run.err), 0);
  const std::string out = run.out.str();
  // rfind from position 0 can match at the start alone, so Monday has to open the text.
  EXPECT_EQ(out.rfind("mon  120 min", 0), 0u) << out;
  // Still 180 after 45 was set: the fake notes setPlan but keeps its own week, so the printed
  // table comes from the guard's answer and not from the arguments.
  EXPECT_NE(out.find("\nsat  180 min"), std::string::npos) << out;
  // The last line has 28 characters: 12 up to the time, 6 for the time, 9 for the mark with its
  // space and 1 for the line break.
  EXPECT_EQ(out.substr(out.size() - 28), "left today: 012:34 (paused)\n") << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 8) << "seven days and what is left";
  EXPECT_EQ(run.prompts, std::vector<std::string>{"parent password: "});
}

TEST(ParentCommandsTest, WhatAnyoneMayReadIsPrintedAsTheGuardSaysIt) {
  struct Case {
    const char* name;
    std::function<int(CommandRun&)> command;
    bool answers;
    int status;
    Calls calls;
  };
  const Case cases[] = {
      {"status", [](CommandRun& r) { return parent::printGuardStatus(r.guard, r.out); }, true, 0, {"status"}},
      {"status, no guard",
       [](CommandRun& r) { return parent::printGuardStatus(r.guard, r.out); },
       false,
       1,
       {"status"}},
      {"history",
       [](CommandRun& r) { return parent::printGuardHistory(r.guard, 30, r.out); },
       true,
       0,
       {"history 30"}},
      {"history, no guard",
       [](CommandRun& r) { return parent::printGuardHistory(r.guard, 7, r.out); },
       false,
       1,
       {"history 7"}},
      {"plan", [](CommandRun& r) { return parent::printWeekPlan(r.guard, r.out); }, true, 0, {"plan"}},
      {"plan, no guard",
       [](CommandRun& r) { return parent::printWeekPlan(r.guard, r.out); },
       false,
       1,
       {"plan"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandRun run({});
    run.guard.answers = c.answers;
    EXPECT_EQ(c.command(run), c.status);
    EXPECT_EQ(run.guard.calls, c.calls);
    EXPECT_TRUE(run.prompts.empty()) << "no password asked";
    if (!c.answers) {
      EXPECT_EQ(run.out.str(), "");
    }
  }
  // Fresh runs with a guard that answers by default, each with its own out, so that the texts do
  // not mix.
  CommandRun status({});
  parent::printGuardStatus(status.guard, status.out);
  EXPECT_EQ(status.out.str(), "today: 2026-12-15\n");
  CommandRun history({});
  parent::printGuardHistory(history.guard, 7, history.out);
  // Compared with historyChart over the fake's own days, so this checks that the command prints
  // the chart unaltered, not what the chart looks like.
  EXPECT_EQ(history.out.str(), parent::historyChart(history.guard.days));
  CommandRun plan({});
  parent::printWeekPlan(plan.guard, plan.out);
  EXPECT_NE(plan.out.str().find("sun  180 min"), std::string::npos) << plan.out.str();
}

}  // namespace
// The words as each system's kelvara reads them: a subcommand reaches the guard only once its
// arguments read, and then with what they said.
TEST(ParentCommand, EachSubcommandReadsItsArgumentsBeforeItReachesTheGuard) {
  struct Case {
    parent::ParentCommand::Words words;
    std::deque<std::string> typed;
    int status;
    Calls calls;
    // An empty text is found in any output, so "" leaves the output unchecked.
    const char* said;  // in out for status 0, in err otherwise
  };
  // Bad arguments end in status 2 with no call to the guard. Without a number, history asks for 7
  // days. --help after a subcommand prints its usage to out with status 0, whereas no word at all
  // is an error and puts the usage on err with status 2.
  const Case cases[] = {
      {{"give", "15"}, {"4711"}, 0, {"present", "give 4711 15", "today"}, ""},
      {{"give", "0"}, {}, 2, {}, "MINUTES must be a number from 1 to 999"},
      {{"give"}, {}, 2, {}, "usage: kelvara give MINUTES"},
      {{"history", "401"}, {}, 2, {}, "DAYS must be a number from 1 to 400"},
      {{"history"}, {}, 0, {"history 7"}, "2026-12-15"},
      {{"plan", "45", "sat,sun"}, {"4711"}, 0, {"present", "setPlan 4711 45 6 7", "plan", "today"}, ""},
      {{"plan", "45", "someday"}, {}, 2, {}, "not 'someday'"},
      {{"exempt", "dad"}, {"4711"}, 0, {"present", "exempt 4711 dad"}, ""},
      {{"limit", "dad"}, {"4711"}, 0, {"present", "limit 4711 dad"}, ""},
      {{"exempt"}, {}, 2, {}, "usage: kelvara exempt USER"},
      {{"resume", "now"}, {}, 2, {}, "usage: kelvara resume"},
      {{"status"}, {}, 0, {"status"}, "today: 2026-12-15"},
      {{"gift", "5"}, {}, 2, {}, "kelvara: no command 'gift'"},
      {{"own"}, {}, 7, {}, ""},
      {{"give", "--help"}, {}, 0, {}, "usage: kelvara give MINUTES"},
      {{}, {}, 2, {}, "usage: kelvara COMMAND"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& word : c.words)
      line += word + " ";
    SCOPED_TRACE(line);
    CommandRun run(c.typed);
    // Lives outside the link, because the link belongs to the command and is gone before the test
    // can look into it.
    Calls calls;
    std::ostringstream out;
    std::ostringstream err;
    const auto connect = [&calls, &err]() -> std::unique_ptr<parent::GuardLink> {
      struct Recording : FakeGuardLink {
        Recording(std::ostream& err, Calls& into) : FakeGuardLink(err), into_(into) {}
        // Copies the calls out as the link dies, while the base class's members still exist. The
        // command has to let go of the link before run returns, or the comparison below would find
        // an empty list. calls is the fake's member here, not the local vector of the same name.
        ~Recording() override { into_.insert(into_.end(), calls.begin(), calls.end()); }
        Calls& into_;
      };
      return std::make_unique<Recording>(err, calls);
    };
    // 7 is a status that no built-in case in the table gives, so seeing it shows that the system's
    // own handler ran and that its result is passed on unchanged.
    const parent::ParentCommand command(
        connect, run.ask(), "usage: kelvara status\n",
        {{{"own", "a system's own", "usage: kelvara own\n"},
          [](const parent::ParentCommand::Words&, const std::string&) { return 7; }}},
        out, err);
    EXPECT_EQ(command.run(c.words), c.status) << err.str();
    EXPECT_EQ(calls, c.calls);
    EXPECT_NE((c.status == 0 ? out : err).str().find(c.said), std::string::npos) << out.str() << err.str();
  }
}

TEST(ParentCommand, TheHelpListsEverySubcommandWithTheSystemsOwnBeforeThePassword) {
  std::ostringstream out;
  std::ostringstream err;
  // The link is null and no password can be read, so the help has to be printed without either.
  const parent::ParentCommand command(
      []() -> std::unique_ptr<parent::GuardLink> { return nullptr; },
      [](const char*) { return std::optional<std::string>(); }, "usage: kelvara status\n",
      {{{"own", "a system's own", "usage: kelvara own\n"},
        [](const parent::ParentCommand::Words&, const std::string&) { return 0; }}},
      out, err);
  EXPECT_EQ(command.run({"--help"}), 0);
  std::vector<std::string> names;
  std::istringstream lines(out.str());
  std::string text;
  // Drops the first line, which names no subcommand, so that the loop begins with the list.
  std::getline(lines, text);
  // Stops at the --help entry. In a line that starts with two spaces and give, the next space is
  // at 6, so substr(2, 4) yields give.
  while (std::getline(lines, text) && text.rfind("  --help", 0) != 0)
    names.push_back(text.substr(2, text.find(' ', 2) - 2));
  // The order counts as well: the system's own subcommand stands between resume and password.
  EXPECT_EQ(names, (std::vector<std::string>{"status", "history", "give", "refuse", "plan", "exempt", "limit",
                                             "pause", "resume", "own", "password"}));
}

}  // namespace kelvara::test
