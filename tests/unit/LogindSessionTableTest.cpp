#include "guard/linux/LogindSessionTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kelvara::guard {
namespace {

using Question = LogindSessionTable::Question;
using Properties = LogindSessionTable::Properties;

std::string pathOf(const std::string& id) {
  return "/org/freedesktop/login1/session/" + id;
}

// logind as the table meets it over simulated time: its sessions, and whether it answers. The
// bus gives a question up after 5 s.
class World {
 public:
  struct Session {
    bool active = true;
    std::string kind = "user";
    std::uint32_t uid = 1000;
  };
  static constexpr std::int64_t kGivenUpAfterMs = 5000;

  LogindSessionTable table;
  std::map<std::string, Session> logind;  // by id
  bool hangs = false;                     // answers nothing
  bool refuses = false;                   // answers every question with an error
  std::set<std::string> refused;          // the sessions whose properties it will not give
  std::int64_t now = 0;
  std::size_t mostOut = 0;
  std::vector<std::string> asked;  // "list", a session's id, "end <id>"

  // What is due is sent; logind answers in turn what it answers, and what follows is sent.
  void turn() {
    for (;;) {
      send();
      if (hangs || out_.empty()) return;
      const Question question = out_.front().question;
      out_.erase(out_.begin());
      answer(question);
    }
  }
  void passes(std::int64_t ms) {
    for (std::int64_t passed = 0; passed < ms; passed += 100) {
      now += 100;
      for (auto out = out_.begin(); out != out_.end();) {
        if (now - out->sentAtMs < kGivenUpAfterMs) {
          ++out;
          continue;
        }
        table.failed(out->question.number, now);
        out = out_.erase(out);
      }
      turn();
    }
  }
  // The user sessions the table gives: the inactive ones with a "-".
  std::string given() {
    std::string text;
    for (const auto& session : table.sessions())
      text += (text.empty() ? "" : " ") + std::string(session.active ? "" : "-") + session.id;
    return text;
  }
  std::size_t askedFor(const std::string& what) const {
    return static_cast<std::size_t>(std::count(asked.begin(), asked.end(), what));
  }

 private:
  struct Out {
    Question question;
    std::int64_t sentAtMs;
  };
  void send() {
    while (const auto question = table.next(now)) {
      out_.push_back({*question, now});
      asked.push_back(question->kind == Question::Kind::List         ? "list"
                      : question->kind == Question::Kind::Properties ? question->id
                                                                     : "end " + question->id);
      mostOut = std::max(mostOut, table.out());
    }
  }
  void answer(const Question& question) {
    if (refuses || (question.kind == Question::Kind::Properties && refused.count(question.id) != 0)) {
      table.failed(question.number, now);
      return;
    }
    switch (question.kind) {
      case Question::Kind::List: {
        std::vector<LogindSessionTable::Listed> listed;
        for (const auto& [id, session] : logind)
          listed.push_back({id, pathOf(id), "child-" + id, session.uid});
        table.listAnswered(question.number, listed, now);
        break;
      }
      case Question::Kind::Properties: {
        const auto found = logind.find(question.id);
        if (found == logind.end()) {
          table.failed(question.number, now);  // no such object
          break;
        }
        table.propertiesAnswered(
            question.number,
            {found->second.active, found->second.kind, "child-" + question.id, found->second.uid}, now);
        break;
      }
      case Question::Kind::Terminate:
        table.endAnswered(question.number);
        break;
    }
  }

  std::vector<Out> out_;
};

using Act = std::function<void(World&)>;

// What happens, each as logind does or says it.
Act has(const std::string& id, bool active = true, const std::string& kind = "user") {
  return [=](World& world) { world.logind[id] = {active, kind}; };
}
Act started() {
  return [](World& world) {
    world.table.restart(world.now);
    world.turn();
  };
}
Act comes(const std::string& id, bool active = true, const std::string& kind = "user") {
  return [=](World& world) {
    world.logind[id] = {active, kind};
    world.table.sessionNew(id, pathOf(id));
    world.turn();
  };
}
Act goes(const std::string& id, bool said = true) {
  return [=](World& world) {
    world.logind.erase(id);
    if (said) world.table.sessionRemoved(pathOf(id));
    world.turn();
  };
}
// A change of Active as logind says it (with the value), or only says that it changed, or not at all.
enum class Said { Value, Invalidated, Nothing };
Act turns(const std::string& id, bool active, Said said = Said::Value) {
  return [=](World& world) {
    world.logind[id].active = active;
    if (said == Said::Value) world.table.propertiesChanged(pathOf(id), {active, {}, {}, {}}, false);
    if (said == Said::Invalidated) world.table.propertiesChanged(pathOf(id), {}, true);
    world.turn();
  };
}
Act becomes(const std::string& id, const std::string& kind) {
  return [=](World& world) {
    world.logind[id].kind = kind;
    world.table.propertiesChanged(pathOf(id), {{}, kind, {}, {}}, false);
    world.turn();
  };
}
// LockedHint, IdleHint: what the session's owner says of it, which is none of the properties read.
Act locks(const std::string& id) {
  return [=](World& world) {
    world.table.propertiesChanged(pathOf(id), {}, false);
    world.turn();
  };
}
Act passes(std::int64_t ms) {
  return [=](World& world) { world.passes(ms); };
}
Act hangs(bool hung) {
  return [=](World& world) {
    world.hangs = hung;
    world.turn();
  };
}
Act refuses(bool refusing) {
  return [=](World& world) {
    world.refuses = refusing;
    world.turn();
  };
}
Act refusesFor(const std::string& id, bool refusing = true) {
  return [=](World& world) {
    if (refusing) {
      world.refused.insert(id);
    } else {
      world.refused.erase(id);
    }
  };
}
Act restarts() {
  return [](World& world) {
    world.table.logindChanged(world.now);
    world.turn();
  };
}
Act reconnects() {
  return [](World& world) {
    world.table.callOff();
    world.table.restart(world.now);
    world.turn();
  };
}

struct Step {
  Act act;
  const char* given;  // the user sessions given after it; null: either way
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

TEST(LogindSessionTableTest, CountsWhatLogindLastSaidOfEachSession) {
  const Case cases[] = {
      {"at the start: listed, then each session asked; greeters and background services are nobody",
       {{has("c1"), ""},
        {has("c2", false), ""},
        {has("c3", true, "greeter"), ""},
        {has("c4", true, "background"), ""},
        {started(), "c1 -c2"}}},
      {"a session's owner locking it or going idle changes nothing",
       {{has("c1"), ""}, {started(), "c1"}, {locks("c1"), "c1"}, {passes(10000), "c1"}}},
      {"logind's change of Active is taken as it says it",
       {{has("c1"), ""},
        {started(), "c1"},
        {turns("c1", false), "-c1"},
        {turns("c1", true), "c1"},
        {turns("c1", false, Said::Invalidated), "-c1"}}},
      {"a new session counts once logind's answer says it is active",
       {{started(), ""}, {hangs(true), ""}, {comes("c5"), ""}, {hangs(false), "c5"}}},
      {"a new session that is not active, or a greeter, does not count",
       {{started(), ""}, {comes("c5", false), "-c5"}, {comes("c6", true, "greeter"), "-c5"}}},
      {"a session that becomes a greeter's is nobody",
       {{has("c1"), ""}, {started(), "c1"}, {becomes("c1", "greeter"), ""}}},
      {"a session logind says is gone is gone at once",
       {{has("c1"), ""}, {has("c2"), ""}, {started(), "c1 c2"}, {goes("c1"), "c2"}}},
      {"a session gone while its question is out: its late answer brings nothing back",
       {{has("c1"), ""},
        {started(), "c1"},
        {hangs(true), "c1"},
        {turns("c1", true, Said::Invalidated), "c1"},
        {goes("c1"), ""},
        {hangs(false), ""}}},
      {"a session gone unsaid counts until the next list says so",
       {{has("c1"), ""},
        {started(), "c1"},
        {goes("c1", false), "c1"},
        {passes(29000), "c1"},
        {passes(1500), ""}}},
      {"a change that was never said is taken from the next list's questions",
       {{has("c1"), ""},
        {started(), "c1"},
        {turns("c1", false, Said::Nothing), "c1"},
        {passes(29000), "c1"},
        {passes(1500), "-c1"}}},
      {"a hung logind changes nothing: listed sessions count on, and the next list is waited for",
       {{has("c1"), ""},
        {started(), "c1"},
        {hangs(true), "c1"},
        {passes(60000), "c1"},
        {goes("c1", false), "c1"},
        {passes(60000), "c1"},
        {hangs(false), nullptr},
        {passes(31000), ""}}},
      {"a refusing logind changes nothing, not even a change it only says is stale",
       {{has("c1"), ""},
        {has("c2", false), ""},
        {started(), "c1 -c2"},
        {refuses(true), "c1 -c2"},
        {turns("c1", false, Said::Invalidated), "c1 -c2"},
        {turns("c2", true, Said::Invalidated), "c1 -c2"},
        {passes(60000), "c1 -c2"},
        {refuses(false), "c1 -c2"},
        {passes(31000), "-c1 c2"}}},
      {"a session whose question is refused keeps what logind last said of it, and is asked again",
       {{has("c1"), ""},
        {started(), "c1"},
        {refusesFor("c1"), "c1"},
        {turns("c1", false, Said::Invalidated), "c1"},
        {passes(60000), "c1"}}},
      {"a list that fails changes nothing",
       {{has("c1"), ""},
        {started(), "c1"},
        {refuses(true), "c1"},
        {goes("c1", false), "c1"},
        {passes(60000), "c1"}}},
      {"a new session whose question fails does not count until it is answered",
       {{started(), ""}, {refusesFor("c5"), ""}, {comes("c5"), ""}, {passes(5000), ""}}},
      {"a new session whose question failed is asked again at once when logind speaks of it",
       {{started(), ""},
        {refusesFor("c5"), ""},
        {comes("c5", false), ""},
        {refusesFor("c5", false), ""},
        {turns("c5", true), "c5"}}},
      {"logind started again: listed anew at once",
       {{has("c1"), ""},
        {started(), "c1"},
        {goes("c1", false), "c1"},
        {has("c2"), "c1"},
        {restarts(), "c2"}}},
      {"logind gone: what it last gave counts on",
       {{has("c1"), ""},
        {started(), "c1"},
        {refuses(true), "c1"},
        {restarts(), "c1"},
        {passes(60000), "c1"}}},
      {"a new bus: what was out is forgotten, the known sessions count on until the list",
       {{has("c1"), ""},
        {has("c2", false), ""},
        {started(), "c1 -c2"},
        {hangs(true), "c1 -c2"},
        {turns("c2", true, Said::Invalidated), "c1 -c2"},
        {reconnects(), "c1 -c2"},
        {goes("c1", false), "c1 -c2"},
        {passes(10000), "c1 -c2"},
        {hangs(false), "c2"}}},
  };
  for (const auto& test : cases) {
    World world;
    for (std::size_t i = 0; i < test.steps.size(); ++i) {
      test.steps[i].act(world);
      if (test.steps[i].given != nullptr) {
        EXPECT_EQ(world.given(), test.steps[i].given) << test.name << ", step " << i;
      }
    }
    EXPECT_LE(world.mostOut, LogindSessionTable::kOutAtMost) << test.name;
  }
}

TEST(LogindSessionTableTest, AFewQuestionsAtMostAreOutWhateverTheNumberOfSessions) {
  for (const int count : {1, 4, 5, 150, 1000}) {
    World world;
    for (int i = 0; i < count; ++i)
      world.logind["c" + std::to_string(i)] = {i == count / 2, "user"};
    world.table.restart(world.now);
    world.turn();
    EXPECT_LE(world.mostOut, LogindSessionTable::kOutAtMost) << count;
    EXPECT_EQ(world.asked.size(), static_cast<std::size_t>(count) + 1) << count;
    const auto& given = world.table.sessions();
    EXPECT_EQ(given.size(), static_cast<std::size_t>(count)) << count;
    EXPECT_EQ(
        std::count_if(given.begin(), given.end(), [](const UserSession& session) { return session.active; }),
        1)
        << count;
  }
}

TEST(LogindSessionTableTest, WhatLogindJustSaidIsAskedBeforeTheRestOfAList) {
  LogindSessionTable table;
  table.restart(0);
  const auto list = table.next(0);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->kind, Question::Kind::List);
  std::vector<LogindSessionTable::Listed> listed;
  for (int i = 0; i < 100; ++i)
    listed.push_back({"c" + std::to_string(i), pathOf("c" + std::to_string(i)), "child", 1000});
  table.listAnswered(list->number, listed, 0);
  std::vector<Question> out;
  while (const auto question = table.next(0))
    out.push_back(*question);
  ASSERT_EQ(out.size(), LogindSessionTable::kOutAtMost);
  table.sessionNew("c100", pathOf("c100"));
  table.sessionRemoved(pathOf("c50"));
  table.propertiesAnswered(out[0].number, {false, "user", "child", 1000}, 0);
  const auto next = table.next(0);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->id, "c100");
  // The rest of the list, but the session that went.
  std::set<std::string> asked;
  for (auto question = next; question; question = table.next(0)) {
    asked.insert(question->id);
    table.propertiesAnswered(question->number, {false, "user", "child", 1000}, 0);
  }
  for (std::size_t i = 1; i < out.size(); ++i)
    table.propertiesAnswered(out[i].number, {false, "user", "child", 1000}, 0);
  // The hundred listed but the few already out and the one that went, and the new one.
  EXPECT_EQ(asked.size(), 100u - LogindSessionTable::kOutAtMost - 1 + 1);
  EXPECT_EQ(asked.count("c50"), 0u);
  EXPECT_EQ(table.sessions().size(), 100u);
}

TEST(LogindSessionTableTest, NotEverySessionEverySecond) {
  World world;
  for (int i = 0; i < 300; ++i)
    world.logind["c" + std::to_string(i)] = {i == 299, "user"};
  world.table.restart(world.now);
  world.turn();
  const auto first = world.asked.size();
  EXPECT_EQ(first, 301u);
  // Changes come and go, each told as logind tells it: one session asked at most for each.
  world.passes(10000);
  world.table.sessionNew("c300", pathOf("c300"));
  world.logind["c300"] = {true, "user"};
  world.table.propertiesChanged(pathOf("c299"), {false, {}, {}, {}}, false);
  world.table.propertiesChanged(pathOf("c298"), {}, true);
  world.passes(10000);
  EXPECT_EQ(world.asked.size(), first + 2);
  // Then the list of every 30 s, each session once.
  world.passes(11000);
  EXPECT_EQ(world.asked.size(), first + 2 + 302);
}

TEST(LogindSessionTableTest, AFailedQuestionIsAskedAgainLaterAndLaterUpToHalfAMinute) {
  World world;
  world.logind["c1"] = {true, "user"};
  world.table.restart(world.now);
  world.turn();
  world.refused.insert("c1");
  world.asked.clear();
  world.table.propertiesChanged(pathOf("c1"), {}, true);
  world.turn();
  std::vector<std::int64_t> askedAtMs = {world.now};
  for (std::size_t seen = world.askedFor("c1"); world.now < 120000;) {
    world.passes(100);
    if (world.askedFor("c1") > seen) askedAtMs.push_back(world.now);
    seen = world.askedFor("c1");
  }
  std::vector<std::int64_t> waits;
  for (std::size_t i = 1; i < askedAtMs.size(); ++i)
    waits.push_back(askedAtMs[i] - askedAtMs[i - 1]);
  ASSERT_GE(waits.size(), 6u);
  // The list every 30 s asks it too.
  EXPECT_EQ(std::vector<std::int64_t>(waits.begin(), waits.begin() + 4),
            (std::vector<std::int64_t>{1000, 2000, 4000, 8000}));
  for (std::size_t i = 4; i < waits.size(); ++i)
    EXPECT_LE(waits[i], LogindSessionTable::kAgainAfterAtMostMs) << i;
  EXPECT_EQ(world.given(), "c1");
  EXPECT_EQ(world.table.unanswered(), 1u);
  world.refused.clear();
  world.passes(31000);
  EXPECT_EQ(world.table.unanswered(), 0u);
}

TEST(LogindSessionTableTest, AnAnswerWithoutActiveOrClassSaysNothing) {
  const Properties answers[] = {{{}, "user", "child", 1000}, {true, {}, "child", 1000}, {}};
  for (const auto& answer : answers) {
    LogindSessionTable table;
    table.restart(0);
    const auto list = table.next(0);
    ASSERT_TRUE(list);
    table.listAnswered(list->number, {{"c1", pathOf("c1"), "child", 1000}}, 0);
    auto question = table.next(0);
    ASSERT_TRUE(question);
    table.propertiesAnswered(question->number, {true, "user", "child", 1000}, 0);
    EXPECT_EQ(table.sessions().size(), 1u);
    table.propertiesChanged(pathOf("c1"), {}, true);
    question = table.next(0);
    ASSERT_TRUE(question);
    table.propertiesAnswered(question->number, answer, 0);
    ASSERT_EQ(table.sessions().size(), 1u);
    EXPECT_TRUE(table.sessions()[0].active);
    EXPECT_EQ(table.unanswered(), 1u);
  }
}

TEST(LogindSessionTableTest, ASessionIsEndedAtMostOnceInAFewSecondsAndBeforeOtherQuestions) {
  World world;
  for (int i = 0; i < 10; ++i)
    world.logind["c" + std::to_string(i)] = {true, "user"};
  world.hangs = true;
  world.table.restart(world.now);
  world.turn();
  world.hangs = false;
  world.turn();
  world.hangs = true;
  world.table.propertiesChanged(pathOf("c1"), {}, true);
  world.table.propertiesChanged(pathOf("c2"), {}, true);
  world.asked.clear();
  struct Ending {
    std::int64_t atMs;
    LogindSessionTable::Ending said;
  };
  const Ending endings[] = {{0, LogindSessionTable::Ending::First},
                            {1000, LogindSessionTable::Ending::Held},
                            {4900, LogindSessionTable::Ending::Held},
                            {5000, LogindSessionTable::Ending::Again}};
  std::int64_t start = world.now;
  for (const auto& ending : endings) {
    world.now = start + ending.atMs;
    EXPECT_EQ(world.table.end("c3", world.now), ending.said) << ending.atMs;
  }
  world.hangs = false;
  world.turn();
  ASSERT_GE(world.asked.size(), 2u);
  EXPECT_EQ(world.asked[0], "end c3");
  EXPECT_EQ(world.askedFor("end c3"), 1u);
  EXPECT_LE(world.mostOut, LogindSessionTable::kOutAtMost);
}

}  // namespace
}  // namespace kelvara::guard
