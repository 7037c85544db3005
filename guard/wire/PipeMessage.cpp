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

constexpr std::array<CallName, 12> kCalls{{{PipeMessage::Call::Check, "Check", 1},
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
                                           {PipeMessage::Call::CheckWait, "CheckWait", 1}}};

constexpr std::array<std::pair<PipeMessage::Verdict, const char*>, 4> kVerdicts{
    {{PipeMessage::Verdict::Accepted, "Accepted"},
     {PipeMessage::Verdict::WrongPassword, "WrongPassword"},
     {PipeMessage::Verdict::TooSoon, "TooSoon"},
     {PipeMessage::Verdict::Invalid, "Invalid"}}};

constexpr const char* kToday = "Today";
constexpr const char* kAsked = "Asked";
constexpr const char* kChanged = "Changed";
constexpr const char* kStatus = "Status";

std::optional<bool> flag(std::string_view text) {
  if (text == "0") return false;
  if (text == "1") return true;
  return std::nullopt;
}

std::string answer(const std::vector<std::string>& fields) {
  return PipeFrames::encode(fields, PipeFrames::kMostAnswerPayload);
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
