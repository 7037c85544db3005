#include "web/linux/WebFront.h"

#include "web/RequestHead.h"

#include <httplib.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <utility>

namespace kelvara::web {

namespace {

// TLS 1.2 with forward secrecy and AEAD alone (no CBC, no SHA-1); TLS 1.3's suites are all AEAD.
constexpr const char* kTls12Suites =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:"
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-CHACHA20-POLY1305";
constexpr std::size_t kChunk = 16 * 1024;
// The kernel's share of what a slow peer has not taken yet: a fixed one, not one that grows to
// megabytes for each connection.
constexpr int kSendBuffer = 64 * 1024;
constexpr int kTickMs = 100;
// What a flood left allocated goes back to the system this often.
constexpr std::int64_t kTrimMs = 10'000;
constexpr std::size_t kAcceptsATurn = 64;
constexpr std::uint64_t kListenerKey = 0;
constexpr std::uint64_t kWakeupKey = 1;
constexpr std::size_t kLongestRequest = RequestHead::kLongestHead + RequestHead::kLongestBody;
// What a closing connection's peer may still send to be read and dropped: the rest of a body, not
// an endless stream.
constexpr std::size_t kMostDropped = 64 * 1024;

std::int64_t monotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string textOf(const sockaddr_storage& address, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    port = ntohs(in.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    port = ntohs(in6.sin6_port);
  }
  return text;
}

// The front's own answer to a request no serving thread sees; the connection closes after it.
std::string refusal(int status) {
  const char* reason = status == 400   ? "Bad Request"
                       : status == 413 ? "Payload Too Large"
                       : status == 431 ? "Request Header Fields Too Large"
                                       : "Not Implemented";
  const std::string body = "{\"error\":\"" + std::to_string(status) + "\"}";
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: application/json\r\nCache-Control: no-store\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

struct WebFront::Link {
  std::uint64_t id = 0;
  int fd = -1;
  SSL* ssl = nullptr;
  std::string peer;
  int peerPort = 0;
  std::string local;
  int localPort = 0;

  // The front's thread alone.
  bool handshaken = false;
  bool tlsWantsWrite = false;  // the handshake, or a read, waits to write
  bool tlsWantsRead = false;   // a write waits for a read
  std::string in;
  bool dispatched = false;  // a request is being served, or its answer sent
  bool flushBooked = false;
  bool trustBooked = false;
  bool streamBooked = false;
  bool peerDone = false;
  bool lingering = false;
  std::size_t dropped = 0;
  std::size_t requests = 0;
  std::uint32_t events = 0;

  // Shared with the serving thread.
  std::mutex mutex;
  std::string out;
  bool done = false;  // the serving thread wrote all of its answer
  bool closeAfter = false;
  bool gone = false;
  bool trusted = false;
  bool streaming = false;
};

namespace {

thread_local WebFront::Link* current = nullptr;

}  // namespace

// A whole request's bytes to read, and its answer written to the connection's unsent bytes.
class WebFront::Exchange : public httplib::Stream {
 public:
  Exchange(WebFront& front, LinkPointer link, std::string request)
      : front_(front), link_(std::move(link)), request_(std::move(request)) {}

  bool is_readable() const override { return at_ < request_.size(); }
  bool is_writable() const override {
    std::lock_guard lock(link_->mutex);
    return !link_->gone;
  }
  ssize_t read(char* ptr, size_t size) override {
    const std::size_t count = std::min(size, request_.size() - at_);
    std::memcpy(ptr, request_.data() + at_, count);
    at_ += count;
    return static_cast<ssize_t>(count);
  }
  ssize_t write(const char* ptr, size_t size) override {
    {
      std::lock_guard lock(link_->mutex);
      if (link_->gone) return -1;
      const std::size_t most = link_->streaming ? kLongestStreamUnsent : kLongestUnsent;
      if (link_->out.size() + size > most) return -1;
      if (!link_->trusted && front_.unsent_ + size > kMostUnsent) return -1;
      link_->out.append(ptr, size);
      front_.unsent_ += size;
    }
    front_.wake(link_);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = link_->peer;
    port = link_->peerPort;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = link_->local;
    port = link_->localPort;
  }
  // Never read or written here: httplib only looks at it.
  socket_t socket() const override { return link_->fd; }

 private:
  WebFront& front_;
  LinkPointer link_;
  std::string request_;
  std::size_t at_ = 0;
};

WebFront::WebFront(Serve serve) : serve_(std::move(serve)) {}

WebFront::~WebFront() {
  if (workers_) workers_->shutdown();
  while (!links_.empty())
    close(links_.begin()->first);
  if (wakeup_ >= 0) ::close(wakeup_);
  if (epoll_ >= 0) ::close(epoll_);
  if (listener_ >= 0) ::close(listener_);
  SSL_CTX_free(tls_);
}

bool WebFront::bind(const std::string& address, std::uint16_t port, const std::string& cert,
                    const std::string& key, std::string& problem) {
  // A peer gone while its answer is written is a failed write, not the end of the daemon.
  std::signal(SIGPIPE, SIG_IGN);
  tls_ = SSL_CTX_new(TLS_server_method());
  bool ready = tls_ != nullptr && SSL_CTX_set_min_proto_version(tls_, TLS1_2_VERSION) == 1 &&
               SSL_CTX_set_cipher_list(tls_, kTls12Suites) == 1;
  if (ready) {
    SSL_CTX_set_options(tls_,
                        SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // No session kept here for each handshake anyone makes: resumption is by ticket alone.
    SSL_CTX_set_session_cache_mode(tls_, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_mode(
        tls_, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    ready = SSL_CTX_use_certificate_chain_file(tls_, cert.c_str()) == 1 &&
            SSL_CTX_use_PrivateKey_file(tls_, key.c_str(), SSL_FILETYPE_PEM) == 1 &&
            SSL_CTX_check_private_key(tls_) == 1;
  }
  ERR_clear_error();
  if (!ready) {
    problem = "no certificate and key from " + cert + " and " + key;
    return false;
  }

  addrinfo wanted{};
  wanted.ai_family = AF_UNSPEC;
  wanted.ai_socktype = SOCK_STREAM;
  wanted.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(address.c_str(), service.c_str(), &wanted, &found) == 0 && found != nullptr) {
    listener_ = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int yes = 1;
    if (listener_ >= 0 &&
        (setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
         ::bind(listener_, found->ai_addr, found->ai_addrlen) != 0 || listen(listener_, SOMAXCONN) != 0)) {
      ::close(listener_);
      listener_ = -1;
    }
  }
  if (found != nullptr) freeaddrinfo(found);
  if (listener_ < 0) {
    problem = "cannot listen on " + address + " port " + service;
    return false;
  }

  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wakeup_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  epoll_event listening{EPOLLIN, {.u64 = kListenerKey}};
  epoll_event waking{EPOLLIN, {.u64 = kWakeupKey}};
  if (epoll_ < 0 || wakeup_ < 0 || epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_, &listening) != 0 ||
      epoll_ctl(epoll_, EPOLL_CTL_ADD, wakeup_, &waking) != 0) {
    problem = std::string("no event loop: ") + std::strerror(errno);
    return false;
  }
  lastId_ = kWakeupKey;
  workers_ = std::make_unique<httplib::ThreadPool>(kThreads);
  return true;
}

void WebFront::run() {
  epoll_event events[128];
  std::int64_t sweptAt = 0;
  std::int64_t trimmedAt = 0;
  while (!stopping_) {
    const int count = epoll_wait(epoll_, events, 128, kTickMs);
    const std::int64_t now = monotonicMs();
    for (int i = 0; i < count; ++i) {
      const std::uint64_t key = events[i].data.u64;
      if (key == kListenerKey) {
        acceptSome(now);
      } else if (key == kWakeupKey) {
        std::uint64_t times = 0;
        [[maybe_unused]] const auto read = ::read(wakeup_, &times, sizeof times);
        woken(now);
      } else if (const auto found = links_.find(key); found != links_.end()) {
        // A peer that closed or reset is gone, whatever it was sent or sending.
        if ((events[i].events & (EPOLLERR | EPOLLHUP | EPOLLRDHUP)) != 0)
          close(key);
        else
          pump(found->second, now);
      }
    }
    if (now - sweptAt >= kTickMs) {
      sweptAt = now;
      for (const auto id : book_.due(now))
        close(id);
      if (!accepting_) {
        epoll_event listening{EPOLLIN, {.u64 = kListenerKey}};
        accepting_ = epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_, &listening) == 0;
      }
    }
    if (now - trimmedAt >= kTrimMs) {
      trimmedAt = now;
      malloc_trim(0);
    }
  }
  // The streams end once the routes say the server stops; each serving thread finishes its request.
  workers_->shutdown();
  workers_.reset();
  while (!links_.empty())
    close(links_.begin()->first);
}

void WebFront::stop() {
  stopping_ = true;
  const std::uint64_t one = 1;
  if (wakeup_ >= 0) {
    [[maybe_unused]] const auto written = ::write(wakeup_, &one, sizeof one);
  }
}

void WebFront::trustCurrent() {
  if (current == nullptr) return;
  std::lock_guard lock(current->mutex);
  current->trusted = true;
}

void WebFront::streamCurrent() {
  if (current == nullptr) return;
  std::lock_guard lock(current->mutex);
  current->streaming = true;
}

void WebFront::acceptSome(std::int64_t nowMs) {
  for (std::size_t turn = 0; turn < kAcceptsATurn; ++turn) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    const int fd =
        accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      const int fault = errno;
      if (fault == EINTR || fault == ECONNABORTED) continue;
      // Out of descriptors: a pause, not a loop that spins on the waiting connection.
      if (fault == EMFILE || fault == ENFILE || fault == ENOBUFS || fault == ENOMEM) {
        epoll_ctl(epoll_, EPOLL_CTL_DEL, listener_, nullptr);
        accepting_ = false;
      }
      return;
    }
    auto link = std::make_shared<Link>();
    link->id = ++lastId_;
    link->fd = fd;
    link->peer = textOf(peer, link->peerPort);
    std::vector<std::uint64_t> closeFirst;
    if (!book_.open(link->id, link->peer, nowMs, closeFirst)) {
      ::close(fd);
      continue;
    }
    for (const auto id : closeFirst)
      close(id);
    sockaddr_storage local{};
    size = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0)
      link->local = textOf(local, link->localPort);
    const int yes = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
    link->ssl = SSL_new(tls_);
    epoll_event watched{EPOLLIN | EPOLLRDHUP, {.u64 = link->id}};
    if (link->ssl == nullptr || SSL_set_fd(link->ssl, fd) != 1 ||
        epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &watched) != 0) {
      ERR_clear_error();
      SSL_free(link->ssl);
      book_.close(link->id);
      ::close(fd);
      continue;
    }
    SSL_set_accept_state(link->ssl);
    link->events = watched.events;
    links_[link->id] = link;
  }
}

void WebFront::pump(const LinkPointer& link, std::int64_t nowMs) {
  Link& each = *link;
  if (!each.handshaken) {
    if (!handshake(each)) return close(each.id);
    if (!each.handshaken) return watch(each);
  }
  if (each.lingering) {
    char dropped[4096];
    ssize_t count = 0;
    while (each.dropped < kMostDropped && (count = recv(each.fd, dropped, sizeof dropped, 0)) > 0)
      each.dropped += static_cast<std::size_t>(count);
    if (count == 0 || each.dropped >= kMostDropped || (errno != EAGAIN && errno != EWOULDBLOCK))
      return close(each.id);
    return watch(each);
  }
  {
    std::lock_guard lock(each.mutex);
    if (each.trusted && !each.trustBooked) {
      book_.trust(each.id);
      each.trustBooked = true;
    }
    if (each.streaming && !each.streamBooked) {
      book_.streaming(each.id);
      each.streamBooked = true;
    }
  }
  // An answer sent may let the next pipelined request in, a refusal be sent at once: a few turns.
  for (int turn = 0; turn < 4; ++turn) {
    if (!flush(each)) return close(each.id);
    if (each.dispatched) {
      bool done = false, unsent = false;
      {
        std::lock_guard lock(each.mutex);
        done = each.done;
        unsent = !each.out.empty();
      }
      if (!done) break;
      if (unsent) {
        if (!each.flushBooked) book_.flushing(each.id, nowMs);
        each.flushBooked = true;
        break;
      }
      answered(link, nowMs);
      if (each.lingering) return watch(each);
    }
    if (!readSome(each)) return close(each.id);
    nextRequest(link, nowMs);
    if (!each.dispatched) {
      // All the peer will send came, and it is no whole request.
      if (each.peerDone) return close(each.id);
      break;
    }
  }
  watch(each);
}

bool WebFront::handshake(Link& link) {
  const int result = SSL_do_handshake(link.ssl);
  if (result == 1) {
    link.handshaken = true;
    link.tlsWantsWrite = false;
    return true;
  }
  switch (SSL_get_error(link.ssl, result)) {
    case SSL_ERROR_WANT_READ:
      link.tlsWantsWrite = false;
      return true;
    case SSL_ERROR_WANT_WRITE:
      link.tlsWantsWrite = true;
      return true;
    default:
      ERR_clear_error();
      return false;
  }
}

bool WebFront::flush(Link& link) {
  std::lock_guard lock(link.mutex);
  link.tlsWantsRead = false;
  while (!link.out.empty()) {
    // A write that must be tried again is tried with at least as many of the same bytes.
    const int written =
        SSL_write(link.ssl, link.out.data(), static_cast<int>(std::min(link.out.size(), kChunk)));
    if (written > 0) {
      link.out.erase(0, static_cast<std::size_t>(written));
      unsent_ -= static_cast<std::size_t>(written);
      continue;
    }
    switch (SSL_get_error(link.ssl, written)) {
      case SSL_ERROR_WANT_WRITE:
        return true;
      case SSL_ERROR_WANT_READ:
        link.tlsWantsRead = true;
        return true;
      default:
        ERR_clear_error();
        return false;
    }
  }
  return true;
}

bool WebFront::readSome(Link& link) {
  link.tlsWantsWrite = false;
  if (link.dispatched || link.peerDone) return true;
  char buffer[kChunk];
  while (link.in.size() < kLongestRequest) {
    const int wanted = static_cast<int>(std::min(sizeof buffer, kLongestRequest - link.in.size()));
    const int count = SSL_read(link.ssl, buffer, wanted);
    if (count > 0) {
      link.in.append(buffer, static_cast<std::size_t>(count));
      continue;
    }
    switch (SSL_get_error(link.ssl, count)) {
      case SSL_ERROR_WANT_READ:
        return true;
      case SSL_ERROR_WANT_WRITE:
        // TLS 1.3's tickets after the handshake, into a full socket.
        link.tlsWantsWrite = true;
        return true;
      case SSL_ERROR_ZERO_RETURN:
        link.peerDone = true;
        return true;
      default:
        ERR_clear_error();
        return false;
    }
  }
  return true;
}

void WebFront::nextRequest(const LinkPointer& link, std::int64_t nowMs) {
  Link& each = *link;
  if (each.dispatched || each.in.empty()) return;
  book_.heard(each.id, nowMs);
  const RequestHead::Measure measured = RequestHead::of(each.in);
  switch (measured.verdict) {
    case RequestHead::Verdict::Incomplete:
      return;
    case RequestHead::Verdict::Whole:
      break;
    case RequestHead::Verdict::Bad:
      return refuse(each, 400, nowMs);
    case RequestHead::Verdict::TooLong:
      return refuse(each, 431, nowMs);
    case RequestHead::Verdict::BodyTooLong:
      return refuse(each, 413, nowMs);
    case RequestHead::Verdict::Encoded:
      return refuse(each, 501, nowMs);
  }
  std::string request = each.in.substr(0, measured.length);
  each.in.erase(0, measured.length);
  each.dispatched = true;
  book_.serving(each.id);
  const bool last = ++each.requests >= kMostRequestsEach || each.peerDone;
  workers_->enqueue([this, link, request = std::move(request), last]() mutable {
    serveOn(link, std::move(request), last);
  });
}

void WebFront::refuse(Link& link, int status, std::int64_t /*nowMs*/) {
  const std::string answer = refusal(status);
  link.in.clear();
  link.dispatched = true;
  book_.serving(link.id);
  std::lock_guard lock(link.mutex);
  link.out += answer;
  unsent_ += answer.size();
  link.done = true;
  link.closeAfter = true;
}

// The serving thread wrote its answer and the peer took it all.
void WebFront::answered(const LinkPointer& link, std::int64_t nowMs) {
  Link& each = *link;
  each.dispatched = false;
  each.flushBooked = false;
  each.streamBooked = false;
  bool closing = false;
  {
    std::lock_guard lock(each.mutex);
    each.done = false;
    each.streaming = false;
    closing = std::exchange(each.closeAfter, false);
  }
  if (!closing) return book_.waiting(each.id, nowMs);
  SSL_shutdown(each.ssl);
  ERR_clear_error();
  shutdown(each.fd, SHUT_WR);
  each.lingering = true;
  book_.closing(each.id, nowMs);
}

void WebFront::watch(Link& link) {
  std::uint32_t events = EPOLLRDHUP;
  if (!link.handshaken) {
    events |= link.tlsWantsWrite ? EPOLLOUT : EPOLLIN;
  } else if (link.lingering) {
    events |= EPOLLIN;
  } else {
    bool unsent = false;
    {
      std::lock_guard lock(link.mutex);
      unsent = !link.out.empty();
    }
    if (unsent || link.tlsWantsWrite) events |= EPOLLOUT;
    if (link.tlsWantsRead || (!link.dispatched && !link.peerDone && link.in.size() < kLongestRequest))
      events |= EPOLLIN;
  }
  if (events == link.events) return;
  epoll_event watched{events, {.u64 = link.id}};
  if (epoll_ctl(epoll_, EPOLL_CTL_MOD, link.fd, &watched) == 0) link.events = events;
}

void WebFront::close(std::uint64_t id) {
  book_.close(id);
  const auto found = links_.find(id);
  if (found == links_.end()) return;
  const LinkPointer link = found->second;
  links_.erase(found);
  epoll_ctl(epoll_, EPOLL_CTL_DEL, link->fd, nullptr);
  SSL_free(link->ssl);
  ERR_clear_error();
  ::close(link->fd);
  link->in = {};
  std::lock_guard lock(link->mutex);
  link->gone = true;
  unsent_ -= link->out.size();
  link->out = {};
}

void WebFront::wake(const LinkPointer& link) {
  {
    std::lock_guard lock(wokenMutex_);
    woken_.push_back(link);
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wakeup_, &one, sizeof one);
}

void WebFront::woken(std::int64_t nowMs) {
  std::vector<std::weak_ptr<Link>> links;
  {
    std::lock_guard lock(wokenMutex_);
    links.swap(woken_);
  }
  std::uint64_t lastId = 0;
  for (const auto& weak : links) {
    const LinkPointer link = weak.lock();
    // The same connection woken for many writes in a row is pumped once.
    if (!link || link->id == lastId) continue;
    lastId = link->id;
    const auto found = links_.find(link->id);
    if (found != links_.end() && found->second == link) pump(link, nowMs);
  }
}

void WebFront::serveOn(const LinkPointer& link, std::string request, bool last) {
  current = link.get();
  Exchange exchange(*this, link, std::move(request));
  bool closed = false;
  const bool whole = serve_(exchange, last, closed);
  current = nullptr;
  {
    std::lock_guard lock(link->mutex);
    link->done = true;
    link->closeAfter = last || closed || !whole;
  }
  wake(link);
}

}  // namespace kelvara::web
