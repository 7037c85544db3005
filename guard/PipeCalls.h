#pragma once

#include "guard/GuardCalls.h"
#include "guard/wire/PipeMessage.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace kelvara::guard {

class GuardService;

// The guard pipe's calls onto the guard, whatever system carries the pipe: a request from a
// connection whose account the system vouched for, and the frame that answers it.
class PipeCalls {
 public:
  using AccountNamed = std::function<std::optional<GuardCalls::Account>(const std::string&)>;

  // nameOf: an account's name as the system has it; accountNamed: the system's account of a name,
  // nothing for none; tellNews: the pipe tells its followers.
  PipeCalls(GuardService& service, std::function<std::string(std::uint32_t)> nameOf,
            AccountNamed accountNamed, std::function<void()> tellNews, std::ostream& log);

  struct Outcome {
    std::string reply;       // the answer's frame
    bool paused = false;     // the window's pause, taken: it ends when this connection does
    bool dayPaused = false;  // the parent's pause, taken: no connection's end ends it
    bool follows = false;    // the connection hears Changed from now on
  };
  Outcome answer(std::uint32_t caller, const PipeMessage::Request& request);
  // The connection that paused went away.
  void pauserGone() { calls_.pauserGone(); }
  // Once a second, after the service's tick.
  void tick() { calls_.tick(); }

 private:
  GuardCalls calls_;
  std::function<std::string(std::uint32_t)> nameOf_;
  AccountNamed accountNamed_;
};

}  // namespace kelvara::guard
