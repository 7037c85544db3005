#pragma once

#include "web/GuardApi.h"
#include "web/WebAccess.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace kelvara::web {

struct WebRequest {
  std::string method;  // GET, POST
  std::string path;    // /api/...
  std::map<std::string, std::string> query;
  std::string body;
  std::string token;   // from the cookie; empty when none came
  std::string client;  // the peer's address
};

struct WebResponse {
  int status = 200;
  std::string body;  // JSON
  // A token to keep in the phone's cookie (after a pairing).
  std::optional<std::string> keepToken;
  std::int64_t retryAfterSeconds = 0;
  // The phone is to forget its token (it asked to end its pairing).
  bool forgetToken = false;
};

// The page's API over the guard: who may ask (WebAccess), what each address means as a call to
// the guard, and the guard's answers as JSON. Nothing here reaches a network or a bus. Called from
// every serving thread at once.
class WebApi {
 public:
  using Clock = std::function<std::int64_t()>;  // monotonic milliseconds
  // machine: this computer's name, which the page shows so that a parent with two children's
  // computers knows which one it is.
  WebApi(GuardApi& guard, Clock nowMs, std::string machine = {});

  WebResponse handle(const WebRequest& request);
  // Whether the token may read and act now, as handle() decides it (for the event stream).
  WebResponse admit(const std::string& token, const std::string& client);
  // What the page shows of today, as JSON; empty when the guard does not answer.
  std::optional<std::string> today();

 private:
  WebResponse pair(const WebRequest& request);
  WebResponse route(const WebRequest& request);
  WebResponse changed(GuardAnswer answer, const std::string& token);
  WebResponse history(const WebRequest& request);
  WebResponse unpair(const std::string& token);

  GuardApi& guard_;
  Clock nowMs_;
  std::string machine_;
  std::mutex mutex_;  // over access_ and asking_
  WebAccess access_;
  // The addresses whose token the guard is being asked about: one at a time each, so that a
  // client's wait cannot be got round by sending many at once.
  std::set<std::string> asking_;
};

}  // namespace kelvara::web
