#include "web/linux/WebServer.h"

#include <httplib.h>

#include <fstream>
#include <iostream>
#include <sstream>

namespace kelvara::web {

namespace {

// cpp-httplib serves a connection on one thread for as long as it is open: the streams at most,
// and beside them enough for the pages' files and calls.
constexpr int kThreads = WebServer::kMostStreams + 16;
constexpr time_t kTimeoutSeconds = 5;
// An open stream asks again whether its token still stands this often.
constexpr int kStreamCheckSeconds = 3;

std::string tokenOf(const httplib::Request& request) {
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

void send(const WebResponse& answer, httplib::Response& response) {
  response.status = answer.status;
  response.set_header("Cache-Control", "no-store");
  if (answer.retryAfterSeconds > 0)
    response.set_header("Retry-After", std::to_string(answer.retryAfterSeconds));
  if (answer.keepToken)
    response.set_header("Set-Cookie", std::string(WebServer::kCookie) + "=" + *answer.keepToken +
                                          "; Path=/; Max-Age=315360000; Secure; HttpOnly; SameSite=Strict");
  if (answer.forgetToken)
    response.set_header("Set-Cookie", std::string(WebServer::kCookie) +
                                          "=; Path=/; Max-Age=0; Secure; HttpOnly; SameSite=Strict");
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
  server_ = std::make_unique<httplib::SSLServer>(settings_.cert.c_str(), settings_.key.c_str());
  if (!server_->is_valid()) {
    problem = "no certificate and key from " + settings_.cert + " and " + settings_.key;
    return false;
  }
  routes();
  if (!server_->bind_to_port(settings_.address, settings_.port)) {
    problem = "cannot listen on " + settings_.address + " port " + std::to_string(settings_.port);
    return false;
  }
  return true;
}

void WebServer::serve() {
  server_->listen_after_bind();
}

void WebServer::stop() {
  if (server_) server_->stop();
}

void WebServer::routes() {
  httplib::SSLServer& server = *server_;
  server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  server.set_read_timeout(kTimeoutSeconds, 0);
  server.set_write_timeout(kTimeoutSeconds, 0);
  server.set_keep_alive_timeout(kTimeoutSeconds);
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

  server.Get("/api/events", [this](const httplib::Request& request, httplib::Response& response) {
    const std::string token = tokenOf(request);
    const std::string client = request.remote_addr;
    WebResponse admitted = api_.admit(token, client);
    if (admitted.status == 200 && ++streams_ > kMostStreams) {
      --streams_;
      admitted = WebResponse{503, R"({"error":"busy"})", std::nullopt, 5};
    }
    if (admitted.status != 200) return send(admitted, response);
    live_.join();
    response.set_header("Cache-Control", "no-store");
    auto sent = std::make_shared<std::uint64_t>(0);
    auto checkedAt =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, token, client, sent, checkedAt](std::size_t, httplib::DataSink& sink) {
          if (std::chrono::steady_clock::now() - *checkedAt >= std::chrono::seconds(kStreamCheckSeconds)) {
            *checkedAt = std::chrono::steady_clock::now();
            if (api_.admit(token, client).status == 401) {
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
        [this](bool) {
          live_.leave();
          --streams_;
        });
  });

  // Asked before any token is sent, by a page that has none yet.
  server.Get("/api/identity", [this](const httplib::Request& request, httplib::Response& response) {
    send(identity_.answer(request.get_param_value("nonce")), response);
  });

  const auto api = [this](const httplib::Request& request, httplib::Response& response) {
    WebRequest asked{request.method, request.path, {}, request.body, tokenOf(request), request.remote_addr};
    for (const auto& [name, value] : request.params)
      asked.query.emplace(name, value);
    send(api_.handle(asked), response);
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
