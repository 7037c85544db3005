#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace kelvara::web {

// Who may ask the guard about a token, and which tokens it took a moment ago. A wrong token
// makes its client (an address) wait 1 s, then twice as long after each further wrong one, up
// to a minute, before its next token is even looked at. A token the guard took is believed for a
// few seconds without asking again; every change still goes to the guard with it, so a revoked
// token can change nothing from the moment it is revoked.
class WebAccess {
 public:
  static constexpr std::int64_t kFirstWaitMs = 1000;
  static constexpr std::int64_t kLongestWaitMs = 60'000;
  static constexpr std::int64_t kBelievedMs = 3000;
  // A client's wrong tokens in a row are remembered this long after its last one.
  static constexpr std::int64_t kRememberedMs = 15 * 60'000;
  static constexpr std::size_t kMostClients = 4096;

  // Milliseconds the client must still wait, 0 when its token may be checked now.
  std::int64_t waitMs(const std::string& client, std::int64_t nowMs) const;
  void wrong(const std::string& client, std::int64_t nowMs);
  void right(const std::string& client);

  bool believed(const std::string& token, std::int64_t nowMs) const;
  void believe(const std::string& token, std::int64_t nowMs);
  void forget(const std::string& token);

  // Whether a token has the guard's shape, pair$<8 hex>$<64 hex>: anything else is wrong
  // without asking the guard.
  static bool tokenShaped(const std::string& token);

 private:
  struct Wait {
    int wrongInARow = 0;
    std::int64_t untilMs = 0;
    std::int64_t lastWrongMs = 0;
  };
  void prune(std::int64_t nowMs);

  std::map<std::string, Wait> waits_;
  std::map<std::string, std::int64_t> believedUntilMs_;
};

}  // namespace kelvara::web
