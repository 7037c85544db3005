#include "guard/MoreTimeRequests.h"

namespace kelvara::guard {

std::optional<std::uint32_t> MoreTimeRequests::ask(std::uint32_t uid, const std::string& who,
                                                   const std::string& at, std::int64_t nowMs) {
  if (open()) return latest_.id;
  if (const auto asked = askedAtMs_.find(uid);
      asked != askedAtMs_.end() && nowMs - asked->second < kAskEveryMs)
    return std::nullopt;
  askedAtMs_[uid] = nowMs;
  latest_ = {nextId_++, uid, who, at, State::Open, 0};
  if (nextId_ == 0) nextId_ = 1;
  return latest_.id;
}

bool MoreTimeRequests::give(int minutes) {
  if (!open()) return false;
  latest_.state = State::Given;
  latest_.givenMinutes = minutes;
  return true;
}

bool MoreTimeRequests::refuse() {
  if (!open()) return false;
  latest_.state = State::Refused;
  return true;
}

std::string MoreTimeRequests::stateText() const {
  switch (latest_.state) {
    case State::None:
      return "";
    case State::Open:
      return "open";
    case State::Given:
      return "given " + std::to_string(latest_.givenMinutes);
    case State::Refused:
      return "refused";
  }
  return "";
}

}  // namespace kelvara::guard
