#include "guard/PipeCalls.h"

#include "guard/wire/PipeFrames.h"

#include <algorithm>
#include <utility>

namespace kelvara::guard {

namespace {

using Call = PipeMessage::Call;
using Reply = PipeMessage::Reply;

// waitSeconds: for TooSoon, the wait to name; 0 names none, as a program from before reads it.
std::string verdict(GuardService::Answer answer, int waitSeconds = 0) {
  Reply reply;
  switch (answer) {
    case GuardService::Answer::Accepted:
      reply.verdict = PipeMessage::Verdict::Accepted;
      break;
    case GuardService::Answer::WrongPassword:
      reply.verdict = PipeMessage::Verdict::WrongPassword;
      break;
    case GuardService::Answer::TooSoon:
      reply.verdict = PipeMessage::Verdict::TooSoon;
      reply.waitSeconds = static_cast<std::uint32_t>(std::max(waitSeconds, 0));
      break;
    case GuardService::Answer::Invalid:
      reply.verdict = PipeMessage::Verdict::Invalid;
      break;
  }
  return PipeMessage::frame(reply);
}

std::string todayOf(const GuardService::Today& today) {
  Reply reply;
  reply.kind = Reply::Kind::Today;
  reply.today = PipeMessage::Today{static_cast<std::uint32_t>(std::max(today.remainingSeconds, 0)),
                                   today.paused, today.exempt, today.requestId, today.requestState};
  return PipeMessage::frame(reply);
}

// The status as one answer: a text too long for a frame (hundreds of sessions) is cut at a line.
std::string statusOf(std::string text) {
  Reply reply;
  reply.kind = Reply::Kind::Status;
  reply.status = std::move(text);
  std::string frame = PipeMessage::frame(reply);
  if (frame.empty() && reply.status.size() > PipeFrames::kMostAnswerPayload / 2) {
    const auto cut = reply.status.rfind('\n', PipeFrames::kMostAnswerPayload / 2);
    reply.status.resize(cut == std::string::npos ? 0 : cut + 1);
    reply.status += "...\n";
    frame = PipeMessage::frame(reply);
  }
  return frame;
}

std::string historyOf(const std::vector<DayRecord>& records) {
  Reply reply;
  reply.kind = Reply::Kind::History;
  const auto count = [](int value) { return static_cast<std::uint32_t>(std::max(value, 0)); };
  for (const auto& record : records)
    reply.days.push_back({record.day, count(record.budgetSeconds), count(record.usedSeconds),
                          count(record.restorations), count(record.extraSeconds)});
  return PipeMessage::frame(reply);
}

std::string planOf(const WeekPlan& plan) {
  Reply reply;
  reply.kind = Reply::Kind::Plan;
  for (const int minutes : plan.all())
    reply.plan.push_back(static_cast<std::uint32_t>(std::max(minutes, 0)));
  return PipeMessage::frame(reply);
}

}  // namespace

PipeCalls::PipeCalls(GuardService& service, std::function<std::string(std::uint32_t)> nameOf,
                     AccountNamed accountNamed, std::function<void()> tellNews, std::ostream& log)
    : calls_(service, std::move(tellNews), log),
      nameOf_(std::move(nameOf)),
      accountNamed_(std::move(accountNamed)) {}

PipeCalls::Outcome PipeCalls::answer(std::uint32_t caller, const PipeMessage::Request& request) {
  const auto& with = request.arguments;
  Outcome outcome;
  switch (request.call) {
    case Call::Check:
      outcome.reply = verdict(calls_.check(caller, with.at(0)));
      break;
    case Call::CheckWait: {
      const auto answer = calls_.check(caller, with.at(0));
      outcome.reply = verdict(answer, answer == GuardService::Answer::TooSoon ? calls_.waitSeconds() : 0);
      break;
    }
    case Call::Pause: {
      const auto answer = calls_.pause(caller, with.at(0));
      outcome.paused = answer == GuardService::Answer::Accepted;
      outcome.reply = verdict(answer);
      break;
    }
    case Call::Resume:
      outcome.reply = verdict(calls_.resume(caller, "resumed over the pipe"));
      break;
    case Call::Saved:
      outcome.reply = verdict(calls_.saved(caller, with.at(0), with.at(1), with.at(2)));
      break;
    case Call::Today: {
      const auto today = calls_.today(caller);
      outcome.reply = today ? todayOf(*today) : verdict(GuardService::Answer::TooSoon);
      break;
    }
    case Call::Ask: {
      const auto id = calls_.ask(caller, nameOf_);
      if (!id) {
        outcome.reply = verdict(GuardService::Answer::TooSoon);
      } else {
        Reply reply;
        reply.kind = Reply::Kind::Asked;
        reply.requestId = *id;
        outcome.reply = PipeMessage::frame(reply);
      }
      break;
    }
    case Call::Follow: {
      const auto answer = calls_.follow(caller);
      outcome.follows = answer == GuardService::Answer::Accepted;
      outcome.reply = verdict(answer);
      break;
    }
    case Call::Status: {
      auto status = calls_.status(caller);
      outcome.reply = status ? statusOf(std::move(*status)) : verdict(GuardService::Answer::TooSoon);
      break;
    }
    case Call::Give: {
      // Minutes that are no number are none the guard takes, as too many are.
      const auto minutes = PipeMessage::number(with.at(1));
      outcome.reply =
          verdict(minutes ? calls_.give(caller, with.at(0), *minutes) : GuardService::Answer::Invalid);
      break;
    }
    case Call::Refuse:
      outcome.reply = verdict(calls_.refuse(caller, with.at(0)));
      break;
    case Call::PauseDay: {
      const auto answer = calls_.pauseDay(caller, with.at(0));
      outcome.dayPaused = answer == GuardService::Answer::Accepted;
      outcome.reply = verdict(answer);
      break;
    }
    case Call::History: {
      // A count that is no number asks for no days; the guard's rate is taken all the same.
      const auto days = PipeMessage::number(with.at(0));
      const auto history = calls_.history(caller, days.value_or(0));
      outcome.reply = !history ? verdict(GuardService::Answer::TooSoon)
                      : days   ? historyOf(*history)
                               : verdict(GuardService::Answer::Invalid);
      break;
    }
    case Call::Plan: {
      const auto plan = calls_.plan(caller);
      outcome.reply = plan ? planOf(*plan) : verdict(GuardService::Answer::TooSoon);
      break;
    }
    case Call::SetPlan: {
      const auto minutes = PipeMessage::number(with.at(1));
      const auto days = PipeMessage::days(with.at(2));
      // Minutes or days that are none are a plan the guard does not take: its own checks say so.
      outcome.reply = verdict(calls_.setPlan(caller, with.at(0), minutes.value_or(0xFFFFFFFFu),
                                             days.value_or(std::vector<std::uint32_t>{0})));
      break;
    }
    case Call::Exempt:
    case Call::Limit: {
      const std::string& name = with.at(1);
      const auto account = [this, &name]() -> std::optional<GuardCalls::Account> {
        auto found = accountNamed_ ? accountNamed_(name) : std::nullopt;
        // The ledger keeps the names in a list of "uid:name" entries.
        if (!found || found->name.empty() || found->name.find_first_of(",:\n") != std::string::npos)
          return std::nullopt;
        return found;
      };
      outcome.reply = verdict(calls_.exempt(caller, with.at(0), account, request.call == Call::Exempt));
      break;
    }
    case Call::SetPassword:
      outcome.reply = verdict(calls_.password(caller, with.at(0), with.at(1)));
      break;
  }
  return outcome;
}

}  // namespace kelvara::guard
