#pragma once

#include "web/GuardApi.h"
#include "web/IdentityRate.h"
#include "web/WebAccess.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace kelvara::web {

struct WebRequest {
  std::string method;  // GET, POST
  std::string path;    // /api/...
  std::map<std::string, std::string> query;
  std::string body;
  std::string token;   // from the Authorization header (Bearer); empty when none came
  std::string client;  // the peer's address
  // What the browser says of where the call comes from, and the origin it was sent to.
  std::string origin;       // Origin
  std::string fetchSite;    // Sec-Fetch-Site
  std::string contentType;  // Content-Type
  std::string host;         // Host
  // A token an earlier page kept in a cookie, which only a pairing takes, to move it.
  std::string cookieToken;
};

struct WebResponse {
  int status = 200;
  std::string body;  // JSON
  std::int64_t retryAfterSeconds = 0;
  // The pairing whose token the answer took.
  std::string pairing;
  // The phone is to forget its token (it asked to end its pairing).
  bool forgetToken = false;
};

// The page's API over the guard: who may ask (WebAccess), whether a call is the page's own, what
// each address means as a call to the guard, and the guard's answers as JSON. Nothing here reaches
// a network or a bus. Called from every serving thread at once.
class WebApi {
 public:
  using Clock = std::function<std::int64_t()>;  // monotonic milliseconds
  // machine: this computer's name, which the page shows so that a parent with two children's
  // computers knows which one it is.
  // Where the known tokens' hashes go when they change, to be read again at the next start.
  using Keep = std::function<void(const std::string& text)>;
  WebApi(GuardApi& guard, Clock nowMs, WebAccess::Hash hash, std::string machine = {});

  // The known tokens kept by an earlier run, and where to keep them from now on.
  void keepKnown(const std::string& kept, Keep keep);

  WebResponse handle(const WebRequest& request);
  // Whether the request may open the event stream, as handle() decides a read.
  WebResponse openStream(const WebRequest& request);
  // Whether the token may read and act now, as handle() decides it (for an open stream, again).
  WebResponse admit(const std::string& token);
  // Whether the server's proof of its key may be signed for this client now: 200 with no body,
  // or 429.
  WebResponse identity(const std::string& client);
  // What the page shows of today, as JSON; empty when the guard does not answer.
  std::optional<std::string> today();

  // The token of an Authorization header "Bearer TOKEN"; empty for any other.
  static std::string bearerOf(const std::string& authorization);

 private:
  std::optional<WebResponse> foreign(const WebRequest& request) const;
  WebResponse pair(const WebRequest& request);
  WebResponse route(const WebRequest& request);
  WebResponse changed(GuardAnswer answer, const std::string& token);
  WebResponse history(const WebRequest& request);
  WebResponse unpair(const std::string& token);
  void keepIfChanged();

  GuardApi& guard_;
  Clock nowMs_;
  std::string machine_;
  std::mutex mutex_;  // over access_ and identity_
  WebAccess access_;
  IdentityRate identity_;
  std::mutex keeping_;  // one write of the known tokens at a time, the latest last
  Keep keep_;
};

}  // namespace kelvara::web
