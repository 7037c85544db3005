/*
 * Finds or checks the host of a pairing address and puts the address together. The host is either
 * text, which givenHost checks, or comes from the machine's interfaces, which machineHost lists
 * and firstIpv4 walks. The constructor checks nothing, so an IPv6 host must already have its
 * brackets there, or its colons would run into the port's.
 */
#include "parent/PairingAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace kelvara::parent {

namespace {

bool isIpv4(const std::string& text) {
  in_addr address{};
  return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

bool isIpv6(const std::string& text) {
  in6_addr address{};
  return ::inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

// Letters, digits and inner hyphens, labels of 1 to 63 between dots, 253 in all.
bool isHostName(std::string_view text) {
  if (text.empty() || text.size() > 253) return false;
  std::size_t start = 0;
  // The bound is inclusive so that a trailing dot still yields a last, empty label: for "a." start
  // becomes 2, the size, and the name is refused. After a proper last label start is size + 1,
  // which ends the loop.
  while (start <= text.size()) {
    const std::size_t dot = std::min(text.find('.', start), text.size());
    const std::string_view label = text.substr(start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (const char c : label)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    start = dot + 1;
  }
  // All digits and dots would be a mistyped IPv4 address, not a name.
  return !std::all_of(text.begin(), text.end(),
                      [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
}

}  // namespace

std::optional<std::string> PairingAddress::givenHost(std::string_view text) {
  std::string host(text);
  // Brackets are taken only around IPv6: "[::1]" is unwrapped, checked and wrapped again below,
  // while a bracketed IPv4 address or name is refused.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    if (!isIpv6(host)) return std::nullopt;
  }
  if (isIpv6(host)) return "[" + host + "]";
  if (isIpv4(host) || isHostName(host)) return host;
  return std::nullopt;
}

std::optional<std::string> PairingAddress::firstIpv4(const ifaddrs* interfaces) {
  for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
    // getifaddrs may list an interface without an address, so the null test must come before the
    // family is read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    // The family was found to be AF_INET above, which is what makes this cast valid.
    const in_addr address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
    // 127.0.0.0/8 on an interface not marked loopback is still this machine alone.
    if ((ntohl(address.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address, text, sizeof text) != nullptr) return std::string(text);
  }
  return std::nullopt;
}

std::optional<std::string> PairingAddress::machineHost() {
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0) return std::nullopt;
  // firstIpv4 returns a string of its own, so the list can be freed before host is used.
  auto host = firstIpv4(interfaces);
  ::freeifaddrs(interfaces);
  return host;
}

PairingAddress::PairingAddress(std::string host, unsigned port) : host_(std::move(host)), port_(port) {}

// Nothing is escaped here, so token and keyFingerprint must already be fit for a fragment, as
// base64url text is.
std::string PairingAddress::withToken(std::string_view token, std::string_view keyFingerprint) const {
  return "https://" + host_ + ":" + std::to_string(port_) + "/pair#" + std::string(token) +
         "&fp=" + std::string(keyFingerprint);
}

}  // namespace kelvara::parent
