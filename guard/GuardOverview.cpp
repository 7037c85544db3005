/*
 * Turns the fields of a GuardOverview into words. Three static functions give short fixed names
 * for the enum values, while statusText() lays the fields out line by line, with longer wordings
 * from the two helpers in the unnamed namespace. It adds no escaping: a line break inside a name
 * would split its line, so texts must be printable before they are stored here.
 */
#include "guard/GuardOverview.h"

#include "budget/RemainingTimeText.h"

#include <sstream>

namespace kelvara::guard {

const char* GuardOverview::stateName(MoreTimeRequests::State state) {
  switch (state) {
    case MoreTimeRequests::State::None:
      return "none";
    case MoreTimeRequests::State::Open:
      return "open";
    case MoreTimeRequests::State::Given:
      return "given";
    case MoreTimeRequests::State::Refused:
      return "refused";
  }
  // Reached only by a value outside the enumerators; without a default label, a compiler can warn
  // when a new state has no case.
  return "none";
}

const char* GuardOverview::pauseName(Pause pause) {
  switch (pause) {
    case Pause::None:
      return "none";
    case Pause::Window:
      return "window";
    case Pause::Day:
      return "day";
  }
  return "none";
}

const char* GuardOverview::countedByName(CountedBy countedBy) {
  switch (countedBy) {
    case CountedBy::Paused:
      return "paused";
    case CountedBy::Nobody:
      return "nobody";
    case CountedBy::Guard:
      return "guard";
    case CountedBy::GuardAndProgram:
      return "guard and program";
  }
  return "nobody";
}

namespace {

const char* countedByText(GuardOverview::CountedBy countedBy) {
  switch (countedBy) {
    case GuardOverview::CountedBy::Paused:
      return "nobody (paused by the parent)";
    case GuardOverview::CountedBy::Nobody:
      return "nobody (no counted session)";
    case GuardOverview::CountedBy::Guard:
      return "the guard (the program does not count)";
    case GuardOverview::CountedBy::GuardAndProgram:
      return "the guard and the program";
  }
  return "";
}

std::string requestText(const GuardOverview::Request& request) {
  // Built before the switch because three of the states share it; None leaves it out.
  const std::string from = " from " + request.who + " at " + request.at;
  switch (request.state) {
    case MoreTimeRequests::State::None:
      return "none";
    case MoreTimeRequests::State::Open:
      return "open," + from + " (answer with kelvara give MINUTES or kelvara refuse)";
    case MoreTimeRequests::State::Given:
      return "given " + std::to_string(request.givenMinutes) + " minutes," + from;
    case MoreTimeRequests::State::Refused:
      return "refused," + from;
  }
  return "none";
}

}  // namespace

std::string GuardOverview::statusText() const {
  const std::string unknown = "not known yet";
  std::ostringstream out;
  // Day and budget wait for known, but the remaining time is printed either way.
  out << "today: " << (known ? day : unknown) << '\n'
      << "budget: " << (known ? remaining_time::fromSeconds(budgetSeconds) : unknown) << '\n'
      << "remaining: " << remaining_time::fromSeconds(remainingSeconds) << '\n'
      << "counted by: " << countedByText(countedBy) << '\n'
      << "paused: "
      << (pause == Pause::Day      ? "yes, until resumed or the day ends"
          : pause == Pause::Window ? "yes"
                                   : "no")
      << '\n'
      << "counted sessions:";
  // The label before this ends without a space or line break: each entry, or the word none, brings
  // its own leading space.
  if (counted.empty()) out << " none";
  for (const auto& session : counted)
    out << ' ' << session.user << " (session " << session.id << ')';
  out << "\nexempt accounts:";
  if (exempt.empty()) out << " none";
  for (std::size_t i = 0; i < exempt.size(); ++i)
    out << (i == 0 ? " " : ", ") << exempt[i].name << " (uid " << exempt[i].uid << ')';
  // Whole minutes only: 119 extra seconds show as 1 minute.
  out << "\nextra today: " << extraSeconds / 60 << " minutes"
      << "\nplan: " << plan.shown() << "\nrequest: " << requestText(request)
      << "\nrestorations (latest first):";
  if (restorations.empty()) out << " none";
  for (const auto& restoration : restorations) {
    out << "\n  " << restoration.firstAt << ' ' << restoration.detail;
    // A single restoration shows just its first time; with times at 3, the line also gives the
    // count and the latest time.
    if (restoration.times > 1)
      out << " (" << restoration.times << " times, the latest at " << restoration.lastAt << ')';
  }
  // Later sections open with their own line break, so the last line is closed here.
  out << '\n';
  return out.str();
}

}  // namespace kelvara::guard
