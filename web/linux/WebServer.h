#pragma once

#include "web/LiveToday.h"
#include "web/WebApi.h"
#include "web/WebSettings.h"
#include "web/linux/ServerIdentity.h"

#include <atomic>
#include <memory>
#include <string>

namespace httplib {
class SSLServer;
}

namespace kelvara::web {

// The page over HTTPS: its files, the chart library, the API (WebApi), the event stream
// (LiveToday) and the server's proof of its certificate's key (ServerIdentity). Thin: every
// decision is WebApi's.
class WebServer {
 public:
  static constexpr std::size_t kLongestBody = 4096;
  static constexpr int kMostStreams = 8;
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
  void routes();

  WebApi& api_;
  LiveToday& live_;
  WebSettings settings_;
  ServerIdentity identity_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::atomic<int> streams_ = 0;
};

}  // namespace kelvara::web
