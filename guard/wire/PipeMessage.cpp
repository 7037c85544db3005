#include "guard/wire/PipeMessage.h"

#include "guard/wire/PipeFrames.h"

#include <array>
#include <string_view>
#include <utility>

namespace kelvara::guard {

namespace {

struct CallName {
  PipeMessage::Call call;
  const char* name;
  std::size_t arguments;
};

constexpr std::array<CallName, 18> kCalls{{{PipeMessage::Call::Check, "Check", 1},
                                           {PipeMessage::Call::Pause, "Pause", 1},
                                           {PipeMessage::Call::Resume, "Resume", 0},
                                           {PipeMessage::Call::Saved, "Saved", 3},
                                           {PipeMessage::Call::Today, "Today", 0},
                                           {PipeMessage::Call::Ask, "Ask", 0},
                                           {PipeMessage::Call::Follow, "Follow", 0},
                                           {PipeMessage::Call::Status, "Status", 0},
                                           {PipeMessage::Call::Give, "Give", 2},
                                           {PipeMessage::Call::Refuse, "Refuse", 1},
                                           {PipeMessage::Call::PauseDay, "PauseDay", 1},
                                           {PipeMessage::Call::CheckWait, "CheckWait", 1},
                                           {PipeMessage::Call::History, "History", 1},
                                           {PipeMessage::Call::Plan, "Plan", 0},
                                           {PipeMessage::Call::SetPlan, "SetPlan", 3},
                                           {PipeMessage::Call::Exempt, "Exempt", 2},
                                           {PipeMessage::Call::Limit, "Limit", 2},
                                           {PipeMessage::Call::SetPassword, "SetPassword", 2}}};

constexpr std::array<std::pair<PipeMessage::Verdict, const char*>, 4> kVerdicts{
    {{PipeMessage::Verdict::Accepted, "Accepted"},
     {PipeMessage::Verdict::WrongPassword, "WrongPassword"},
     {PipeMessage::Verdict::TooSoon, "TooSoon"},
     {PipeMessage::Verdict::Invalid, "Invalid"}}};

constexpr const char* kToday = "Today";
constexpr const char* kAsked = "Asked";
constexpr const char* kChanged = "Changed";
constexpr const char* kStatus = "Status";
constexpr const char* kHistory = "History";
constexpr const char* kPlan = "Plan";

std::optional<bool> flag(std::string_view text) {
  if (text == "0") return false;
  if (text == "1") return true;
  return std::nullopt;
}

std::string answer(const std::vector<std::string>& fields) {
  return PipeFrames::encode(fields, PipeFrames::kMostAnswerPayload);
}

// The text's pieces between each separator, the last after the last one.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t begin = 0;;) {
    const std::size_t end = text.find(separator, begin);
    pieces.push_back(text.substr(begin, end == std::string_view::npos ? end : end - begin));
    if (end == std::string_view::npos) return pieces;
    begin = end + 1;
  }
}

// A line a day; empty when a day's name would break its line.
std::optional<std::string> historyText(const std::vector<PipeMessage::Day>& days) {
  std::string text;
  for (const auto& day : days) {
    if (day.day.empty() || day.day.find_first_of(" \n") != std::string::npos) return std::nullopt;
    text += day.day + ' ' + std::to_string(day.budgetSeconds) + ' ' + std::to_string(day.usedSeconds) + ' ' +
            std::to_string(day.restorations) + ' ' + std::to_string(day.extraSeconds) + '\n';
  }
  return text;
}

std::optional<std::vector<PipeMessage::Day>> historyDays(std::string_view text) {
  std::vector<PipeMessage::Day> days;
  if (text.empty()) return days;
  if (text.back() != '\n') return std::nullopt;
  text.remove_suffix(1);
  for (const auto line : split(text, '\n')) {
    const auto words = split(line, ' ');
    if (words.size() != 5 || words[0].empty()) return std::nullopt;
    std::uint32_t numbers[4];
    for (std::size_t i = 0; i < 4; ++i) {
      const auto value = PipeMessage::number(words[i + 1]);
      if (!value) return std::nullopt;
      numbers[i] = *value;
    }
    days.push_back({std::string(words[0]), numbers[0], numbers[1], numbers[2], numbers[3]});
  }
  return days;
}

}  // namespace

std::optional<std::uint32_t> PipeMessage::number(std::string_view text) {
  if (text.empty() || text.size() > 10 || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::string PipeMessage::dayList(const std::vector<std::uint32_t>& days) {
  std::string text;
  for (const std::uint32_t day : days)
    text += (text.empty() ? "" : ",") + std::to_string(day);
  return text;
}

std::optional<std::vector<std::uint32_t>> PipeMessage::days(std::string_view text) {
  std::vector<std::uint32_t> days;
  if (text.empty()) return days;
  for (const auto piece : split(text, ',')) {
    const auto day = number(piece);
    if (!day) return std::nullopt;
    days.push_back(*day);
  }
  return days;
}

std::string PipeMessage::frame(const Request& request) {
  for (const auto& known : kCalls) {
    if (known.call != request.call) continue;
    if (request.arguments.size() != known.arguments) return {};
    std::vector<std::string> fields{known.name};
    fields.insert(fields.end(), request.arguments.begin(), request.arguments.end());
    return PipeFrames::encode(fields);
  }
  return {};
}

std::string PipeMessage::frame(const Reply& reply) {
  switch (reply.kind) {
    case Reply::Kind::Verdict:
      for (const auto& [verdict, name] : kVerdicts) {
        if (verdict != reply.verdict) continue;
        if (verdict == PipeMessage::Verdict::TooSoon && reply.waitSeconds > 0)
          return answer({name, std::to_string(reply.waitSeconds)});
        return answer({name});
      }
      return {};
    case Reply::Kind::Today:
      return answer({kToday, std::to_string(reply.today.remainingSeconds), reply.today.paused ? "1" : "0",
                     reply.today.exempt ? "1" : "0", std::to_string(reply.today.requestId),
                     reply.today.requestState});
    case Reply::Kind::Asked:
      return answer({kAsked, std::to_string(reply.requestId)});
    case Reply::Kind::Changed:
      return answer({kChanged});
    case Reply::Kind::Status:
      return answer({kStatus, reply.status});
    case Reply::Kind::History: {
      const auto text = historyText(reply.days);
      return text ? answer({kHistory, *text}) : std::string();
    }
    case Reply::Kind::Plan: {
      if (reply.plan.size() != kWeekDays) return {};
      std::vector<std::string> fields{kPlan};
      for (const std::uint32_t minutes : reply.plan)
        fields.push_back(std::to_string(minutes));
      return answer(fields);
    }
  }
  return {};
}

std::optional<PipeMessage::Request> PipeMessage::request(const std::vector<std::string>& fields) {
  if (fields.empty()) return std::nullopt;
  for (const auto& known : kCalls) {
    if (fields.front() != known.name) continue;
    if (fields.size() != known.arguments + 1) return std::nullopt;
    return Request{known.call, std::vector<std::string>(fields.begin() + 1, fields.end())};
  }
  return std::nullopt;
}

std::optional<PipeMessage::Reply> PipeMessage::reply(const std::vector<std::string>& fields) {
  if (fields.empty()) return std::nullopt;
  Reply reply;
  const std::string& name = fields.front();
  for (const auto& [verdict, known] : kVerdicts) {
    if (name != known) continue;
    reply.verdict = verdict;
    if (fields.size() == 1) return reply;
    // Only TooSoon names a number, and only a wait.
    const auto seconds =
        fields.size() == 2 && verdict == PipeMessage::Verdict::TooSoon ? number(fields[1]) : std::nullopt;
    if (!seconds || *seconds == 0) return std::nullopt;
    reply.waitSeconds = *seconds;
    return reply;
  }
  if (name == kChanged && fields.size() == 1) {
    reply.kind = Reply::Kind::Changed;
    return reply;
  }
  if (name == kStatus && fields.size() == 2) {
    reply.kind = Reply::Kind::Status;
    reply.status = fields[1];
    return reply;
  }
  if (name == kHistory && fields.size() == 2) {
    auto days = historyDays(fields[1]);
    if (!days) return std::nullopt;
    reply.kind = Reply::Kind::History;
    reply.days = std::move(*days);
    return reply;
  }
  if (name == kPlan && fields.size() == kWeekDays + 1) {
    for (std::size_t day = 1; day < fields.size(); ++day) {
      const auto minutes = number(fields[day]);
      if (!minutes) return std::nullopt;
      reply.plan.push_back(*minutes);
    }
    reply.kind = Reply::Kind::Plan;
    return reply;
  }
  if (name == kAsked && fields.size() == 2) {
    const auto id = number(fields[1]);
    if (!id) return std::nullopt;
    reply.kind = Reply::Kind::Asked;
    reply.requestId = *id;
    return reply;
  }
  if (name == kToday && fields.size() == 6) {
    const auto seconds = number(fields[1]);
    const auto paused = flag(fields[2]);
    const auto exempt = flag(fields[3]);
    const auto id = number(fields[4]);
    if (!seconds || !paused || !exempt || !id) return std::nullopt;
    reply.kind = Reply::Kind::Today;
    reply.today = Today{*seconds, *paused, *exempt, *id, fields[5]};
    return reply;
  }
  return std::nullopt;
}

}  // namespace kelvara::guard
