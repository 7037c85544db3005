#include "web/PeerHost.h"

namespace kelvara::web {

std::string PeerHost::of(const std::string& address) {
  const auto startsWith = [&](const char* prefix) { return address.rfind(prefix, 0) == 0; };
  if (startsWith("127.") || startsWith("::ffff:127.") || address == "::1") return kLoopback;
  return address;
}

}  // namespace kelvara::web
