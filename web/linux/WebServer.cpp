#include "web/linux/WebServer.h"

#include <httplib.h>

#include <fstream>
#include <sstream>

namespace kelvara::web {

// cpp-httplib's server as routes alone: the front hands it each whole request as a stream.
class WebServer::Routes : public httplib::Server {
 public:
  using httplib::Server::process_request;
  // Its streams go on while it has a socket: the front holds the real one, so a stand-in while
  // serving, and none to end them.
  void serving(bool on) { svr_sock_ = on ? 0 : INVALID_SOCKET; }
};

namespace {

// An open stream asks again whether its token still stands this often.
constexpr int kStreamCheckSeconds = 3;

std::string cookieOf(const httplib::Request& request) {
  const std::string cookies = request.get_header_value("Cookie");
  const std::string wanted = std::string(WebServer::kCookie) + "=";
  std::size_t from = 0;
  while (from < cookies.size()) {
    while (from < cookies.size() && (cookies[from] == ' ' || cookies[from] == ';'))
      ++from;
    const auto end = cookies.find(';', from);
    const std::string pair = cookies.substr(from, end == std::string::npos ? std::string::npos : end - from);
    if (pair.rfind(wanted, 0) == 0) return pair.substr(wanted.size());
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return {};
}

// cpp-httplib compresses a whole body with brotli at its slowest setting whenever the browser
// offers it: half a second for the chart library at every load, tens of milliseconds for the
// smallest file. A body given as a content provider of known length goes out as it is; on a home
// network that is the quicker way by far.
void sendAsIs(httplib::Response& response, std::string body, const std::string& type) {
  if (body.empty()) return response.set_content(body, type);
  auto kept = std::make_shared<const std::string>(std::move(body));
  response.headers.erase("Content-Type");  // a file's, which this would add a second of
  response.set_content_provider(kept->size(), type,
                                [kept](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                  return sink.write(kept->data() + offset, length);
                                });
}

WebRequest requestOf(const httplib::Request& request) {
  WebRequest asked{request.method,
                   request.path,
                   {},
                   request.body,
                   WebApi::bearerOf(request.get_header_value("Authorization")),
                   request.remote_addr,
                   request.get_header_value("Origin"),
                   request.get_header_value("Sec-Fetch-Site"),
                   request.get_header_value("Content-Type"),
                   request.get_header_value("Host"),
                   cookieOf(request)};
  for (const auto& [name, value] : request.params)
    asked.query.emplace(name, value);
  return asked;
}

void send(const WebResponse& answer, const httplib::Request& request, httplib::Response& response) {
  response.status = answer.status;
  response.set_header("Cache-Control", "no-store");
  if (answer.retryAfterSeconds > 0)
    response.set_header("Retry-After", std::to_string(answer.retryAfterSeconds));
  // An earlier page's cookie goes to every port of the host: told to go wherever it comes, and
  // when the phone ends its pairing.
  if (!cookieOf(request).empty() || answer.forgetToken)
    response.set_header("Set-Cookie", std::string(WebServer::kCookie) +
                                          "=; Path=/; Max-Age=0; Secure; HttpOnly; SameSite=Strict");
  // A paired phone's connection.
  if (!answer.pairing.empty()) WebFront::trustCurrent();
  sendAsIs(response, answer.body, "application/json");
}

std::optional<std::string> fileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

WebServer::WebServer(WebApi& api, LiveToday& live, const WebSettings& settings)
    : api_(api), live_(live), settings_(settings) {}

WebServer::~WebServer() = default;

bool WebServer::bind(std::string& problem) {
  if (!identity_.load(settings_.cert, settings_.key, problem)) return false;
  routes_ = std::make_unique<Routes>();
  routes();
  front_ = std::make_unique<WebFront>([this](httplib::Stream& stream, bool close, bool& closed) {
    return routes_->process_request(stream, close, closed, nullptr);
  });
  if (!front_->bind(settings_.address, settings_.port, settings_.cert, settings_.key, problem)) return false;
  routes_->serving(true);
  return true;
}

void WebServer::serve() {
  front_->run();
}

void WebServer::stop() {
  if (routes_) routes_->serving(false);
  if (front_) front_->stop();
}

void WebServer::routes() {
  Routes& server = *routes_;
  // What the front does with a connection, said to the peer.
  server.set_keep_alive_timeout(ConnectionBook::kIdleMs / 1000);
  server.set_keep_alive_max_count(WebFront::kMostRequestsEach);
  server.set_payload_max_length(kLongestBody);
  // The headers and the body go out as two writes: without this, the body of a small answer waits
  // for the phone's delayed acknowledgement of the headers (40 ms on loopback).
  server.set_tcp_nodelay(true);
  // The page loads only its own files, in no other site's frame, and tells no other site where it
  // was. No HSTS: the certificate is the machine's own, which a phone trusts only by the user's word.
  server.set_default_headers(
      {{"Content-Security-Policy",
        "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'; base-uri 'none'"},
       {"X-Content-Type-Options", "nosniff"},
       {"Referrer-Policy", "no-referrer"},
       {"X-Frame-Options", "DENY"}});

  const auto page = [this](const httplib::Request&, httplib::Response& response) {
    const auto text = fileText(settings_.pageDir + "/index.html");
    if (!text) {
      response.status = 500;
      return;
    }
    response.set_header("Cache-Control", "no-store");
    sendAsIs(response, *text, "text/html; charset=utf-8");
  };
  server.Get("/", page);
  server.Get("/pair", page);
  if (!settings_.pageDir.empty()) server.set_mount_point("/page", settings_.pageDir);
  if (!settings_.chartDir.empty()) server.set_mount_point("/chart.js", settings_.chartDir);
  server.set_file_request_handler([](const httplib::Request&, httplib::Response& response) {
    const std::string type = response.get_header_value("Content-Type");
    sendAsIs(response, std::move(response.body), type.empty() ? "text/plain" : type);
  });

  // Read with fetch(), which sends the token in its header as every call does.
  server.Get("/api/events", [this](const httplib::Request& request, httplib::Response& response) {
    const WebRequest asked = requestOf(request);
    const WebResponse admitted = api_.openStream(asked);
    if (admitted.status != 200) return send(admitted, request, response);
    WebFront::trustCurrent();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    StreamSeats::Id id = 0;
    {
      std::lock_guard lock(streamsMutex_);
      id = ++lastStream_;
      const StreamSeats::Seat seat = seats_.take(admitted.pairing, id);
      if (seat.ends) {
        if (const auto older = ended_.find(*seat.ends); older != ended_.end()) {
          older->second->store(true);
          ended_.erase(older);
        }
      }
      if (seat.seated)
        ended_[id] = ended;
      else
        id = 0;
    }
    if (id == 0) return send(WebResponse{503, R"({"error":"busy"})", 5, {}}, request, response);
    WebFront::streamCurrent();
    live_.join();
    response.set_header("Cache-Control", "no-store");
    auto sent = std::make_shared<std::uint64_t>(0);
    auto checkedAt =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    const std::string token = asked.token;
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, token, sent, checkedAt, ended](std::size_t, httplib::DataSink& sink) {
          if (ended->load()) {
            sink.done();
            return true;
          }
          if (std::chrono::steady_clock::now() - *checkedAt >= std::chrono::seconds(kStreamCheckSeconds)) {
            *checkedAt = std::chrono::steady_clock::now();
            if (api_.admit(token).status == 401) {
              sink.done();
              return true;
            }
          }
          std::string shown;
          const std::uint64_t version = live_.next(*sent, std::chrono::milliseconds(1000), shown);
          if (live_.closed()) {
            sink.done();
            return true;
          }
          // A comment keeps a quiet stream open through proxies and shows a dead one.
          const std::string event = version != *sent && !shown.empty() ? "data: " + shown + "\n\n" : ": \n\n";
          *sent = version;
          return sink.write(event.data(), event.size());
        },
        [this, id](bool) {
          live_.leave();
          std::lock_guard lock(streamsMutex_);
          seats_.leave(id);
          ended_.erase(id);
        });
  });

  // Asked before any token is sent, by a page that has none yet; a signature at the rate WebApi
  // allows, a nonce of no shape refused before it.
  server.Get("/api/identity", [this](const httplib::Request& request, httplib::Response& response) {
    const std::string nonce = request.get_param_value("nonce");
    const WebResponse allowed =
        ServerIdentity::isNonce(nonce) ? api_.identity(request.remote_addr) : WebResponse{};
    send(allowed.status == 200 ? identity_.answer(nonce) : allowed, request, response);
  });

  const auto api = [this](const httplib::Request& request, httplib::Response& response) {
    send(api_.handle(requestOf(request)), request, response);
  };
  server.Get("/api/.*", api);
  server.Post("/api/.*", api);
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    // The server's own refusals (no such file, a body too long); an answer of the API has its type.
    if (response.body.empty() && !response.has_header("Content-Type") && response.status >= 400) {
      response.set_header("Cache-Control", "no-store");
      sendAsIs(response, "{\"error\":\"" + std::to_string(response.status) + "\"}", "application/json");
    }
  });
}

}  // namespace kelvara::web
