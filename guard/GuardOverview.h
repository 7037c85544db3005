#pragma once

#include "guard/MoreTimeRequests.h"
#include "guard/WeekPlan.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvara::guard {

// The day as anyone may read it of the guard. The status's text and the bus's Overview are both
// made from this, so that they cannot tell two stories, and it holds nothing the status does not
// show. Every text in it is printable() already: it may come from a name any user chose.
struct GuardOverview {
  enum class Pause { None, Window, Day };  // the window's pause, or the command's until the day ends
  enum class CountedBy { Paused, Nobody, Guard, GuardAndProgram };
  struct Session {
    std::string id;
    std::string user;
  };
  struct Account {
    std::uint32_t uid = 0;
    std::string name;
  };
  // The latest request (state None: there was none yet); who asked by name, never by uid.
  struct Request {
    std::uint32_t id = 0;
    MoreTimeRequests::State state = MoreTimeRequests::State::None;
    std::string who;
    std::string at;
    int givenMinutes = 0;
  };
  struct Restoration {
    std::string kind;  // what was put back, the same each time the same is put back again
    std::string detail;
    std::string firstAt;  // times of day
    std::string lastAt;
    int times = 1;
  };

  bool known = false;  // the day and its budget: not before the guard knows the day
  std::string day;     // yyyy-mm-dd
  int budgetSeconds = 0;
  int remainingSeconds = 0;
  Pause pause = Pause::None;
  CountedBy countedBy = CountedBy::Nobody;
  std::vector<Session> counted;
  std::vector<Account> exempt;
  int extraSeconds = 0;  // given today on top of the budget
  WeekPlan plan;
  Request request;
  std::vector<Restoration> restorations;  // the latest first

  // The text `kelvara status` prints, a "name: value" a line.
  std::string statusText() const;
  // "none", "open", "given", "refused".
  static const char* stateName(MoreTimeRequests::State state);
  // "none", "window", "day".
  static const char* pauseName(Pause pause);
  // "paused", "nobody", "guard", "guard and program".
  static const char* countedByName(CountedBy countedBy);
};

}  // namespace kelvara::guard
