#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kelvara::guard {

// The child's requests for more time: one open at a time, which the parent answers by giving
// time or refusing. Any account may ask, each at most once in kAskEveryMs, so that asking cannot
// become a way to pester the parent.
class MoreTimeRequests {
 public:
  static constexpr std::int64_t kAskEveryMs = 5 * 60 * 1000;

  enum class State { None, Open, Given, Refused };
  struct Request {
    std::uint32_t id = 0;
    std::uint32_t uid = 0;
    std::string who;
    std::string at;  // the time of day it was made
    State state = State::None;
    int givenMinutes = 0;
  };

  // firstId: where the numbers start, so that a restarted guard does not give an old number anew.
  explicit MoreTimeRequests(std::uint32_t firstId) : nextId_(firstId == 0 ? 1 : firstId) {}

  // The open request's number, a new one's, or nothing when this account asked too soon.
  std::optional<std::uint32_t> ask(std::uint32_t uid, const std::string& who, const std::string& at,
                                   std::int64_t nowMs);
  // Only an open request is answered; false when there is none.
  bool give(int minutes);
  bool refuse();

  const Request& latest() const { return latest_; }
  bool open() const { return latest_.state == State::Open; }
  // "open", "given 15", "refused", or empty before the first request.
  std::string stateText() const;

 private:
  std::uint32_t nextId_;
  Request latest_;
  std::map<std::uint32_t, std::int64_t> askedAtMs_;
};

}  // namespace kelvara::guard
