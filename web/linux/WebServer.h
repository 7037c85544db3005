#pragma once

#include "web/LiveToday.h"
#include "web/StreamSeats.h"
#include "web/WebApi.h"
#include "web/WebSettings.h"
#include "web/linux/ServerIdentity.h"
#include "web/linux/WebFront.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kelvara::web {

// The page over HTTPS: its files, the chart library, the API (WebApi), the event stream
// (LiveToday) and the server's proof of its certificate's key (ServerIdentity), as cpp-httplib's
// routes behind the front (WebFront) that holds every connection. Thin: every decision is WebApi's,
// the front's ConnectionBook's and StreamSeats'.
class WebServer {
 public:
  static constexpr std::size_t kLongestBody = 4096;
  // The cookie an earlier page kept the token in, which every port of the host was sent: read only
  // to move the token where only the page reads it, and told to go.
  static constexpr const char* kCookie = "kelvara";

  WebServer(WebApi& api, LiveToday& live, const WebSettings& settings);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // The certificate and its key read and the port taken; the problem otherwise.
  bool bind(std::string& problem);
  // Serves until stop(), on threads of its own.
  void serve();
  void stop();

 private:
  class Routes;
  void routes();

  WebApi& api_;
  LiveToday& live_;
  WebSettings settings_;
  ServerIdentity identity_;
  std::unique_ptr<Routes> routes_;
  std::unique_ptr<WebFront> front_;
  std::mutex streamsMutex_;  // over seats_ and ended_
  StreamSeats seats_;
  // Each open stream's word to end, for a newer stream of its pairing that takes its seat.
  std::map<StreamSeats::Id, std::shared_ptr<std::atomic<bool>>> ended_;
  StreamSeats::Id lastStream_ = 0;
};

}  // namespace kelvara::web
