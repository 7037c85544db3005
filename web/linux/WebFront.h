#pragma once

#include "web/ConnectionBook.h"
#include "web/StreamSeats.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace httplib {
class Stream;
class ThreadPool;
}  // namespace httplib

struct ssl_ctx_st;

namespace kelvara::web {

// The page's front door: one thread that accepts every connection, does its TLS handshake, reads
// its request and sends its answer, none of it blocking, so that a connection that is slow, idle or
// endless holds no serving thread and only its few kilobytes; only a whole request goes to a
// serving thread, which writes its answer here to be sent. ConnectionBook decides which
// connections stay and for how long, RequestHead how much is a request. cpp-httplib's server does
// everything between (the request's parsing, the routes, the files, the streams) over a Stream
// of the request's bytes, as it would over a socket.
class WebFront {
 public:
  // One whole request on a serving thread, httplib::Server::process_request over it: close says
  // whether the front closes after it, closed whether the request asked to. False when its answer
  // could not all be written.
  using Serve = std::function<bool(httplib::Stream& stream, bool close, bool& closed)>;

  // Every stream holds a serving thread of its own; beside them enough for the pages and calls.
  static constexpr std::size_t kThreads = StreamSeats::kMost + 16;
  static constexpr std::size_t kMostRequestsEach = 100;
  // An answer not yet taken by its peer, at most: a page's largest file (the chart library, 199 KB)
  // fits; an event stream's peer that falls this far behind is gone.
  static constexpr std::size_t kLongestUnsent = 1 << 20;
  static constexpr std::size_t kLongestStreamUnsent = 64 << 10;
  // All connections' unsent answers that are not a paired phone's, at most: fifty phones loading
  // the chart library at once fit.
  static constexpr std::size_t kMostUnsent = 16 << 20;

  explicit WebFront(Serve serve);
  ~WebFront();
  WebFront(const WebFront&) = delete;
  WebFront& operator=(const WebFront&) = delete;

  // TLS 1.3, or 1.2 with AEAD suites only, with the certificate and key of PEM files; the address
  // and port taken. The problem otherwise.
  bool bind(const std::string& address, std::uint16_t port, const std::string& cert, const std::string& key,
            std::string& problem);
  // Serves until stop(), on this thread and the serving threads.
  void run();
  void stop();

  // For the request being served on this thread: a paired phone's token came with it, and the
  // connection is kept longer and never closed to make room.
  static void trustCurrent();
  // It carries an event stream from now on.
  static void streamCurrent();

  struct Link;

 private:
  class Exchange;
  using LinkPointer = std::shared_ptr<Link>;

  void acceptSome(std::int64_t nowMs);
  void pump(const LinkPointer& link, std::int64_t nowMs);
  bool handshake(Link& link);
  bool flush(Link& link);
  bool readSome(Link& link);
  void nextRequest(const LinkPointer& link, std::int64_t nowMs);
  void answered(const LinkPointer& link, std::int64_t nowMs);
  void refuse(Link& link, int status, std::int64_t nowMs);
  void watch(Link& link);
  void close(std::uint64_t id);
  void woken(std::int64_t nowMs);
  void wake(const LinkPointer& link);
  void serveOn(const LinkPointer& link, std::string request, bool last);

  Serve serve_;
  ssl_ctx_st* tls_ = nullptr;
  int listener_ = -1;
  int epoll_ = -1;
  int wakeup_ = -1;
  bool accepting_ = true;
  std::atomic<bool> stopping_ = false;
  ConnectionBook book_;
  std::map<std::uint64_t, LinkPointer> links_;
  std::uint64_t lastId_ = 0;
  std::atomic<std::size_t> unsent_ = 0;
  std::mutex wokenMutex_;
  std::vector<std::weak_ptr<Link>> woken_;
  std::unique_ptr<httplib::ThreadPool> workers_;
};

}  // namespace kelvara::web
