#pragma once

#include <optional>
#include <string>
#include <string_view>

struct ifaddrs;

namespace kelvara::parent {

// Where a phone reaches this machine's phone page to pair: https://HOST:PORT/pair#TOKEN&fp=KEY.
// The fragment, which a browser keeps to the page and never sends in a request, holds the token and
// the SHA-256 of the page's public key (base64url), which the page checks the server against
// before the token leaves it.
class PairingAddress {
 public:
  static constexpr unsigned kDefaultPort = 8443;

  // The host as the parent gave it: an IPv4 address, an IPv6 address (bracketed or not; in
  // brackets in the address) or a host name. Nothing for anything else.
  static std::optional<std::string> givenHost(std::string_view text);
  // The first IPv4 address of an interface that is up and no loopback, in the list's order.
  static std::optional<std::string> firstIpv4(const ifaddrs* interfaces);
  // That of this machine's interfaces (getifaddrs).
  static std::optional<std::string> machineHost();

  PairingAddress(std::string host, unsigned port);

  const std::string& host() const { return host_; }
  unsigned port() const { return port_; }
  std::string withToken(std::string_view token, std::string_view keyFingerprint) const;

 private:
  std::string host_;
  unsigned port_;
};

}  // namespace kelvara::parent
