#pragma once

#include "web/RateBucket.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace kelvara::web {

// Which tokens are put to the guard, and which are answered without it. A token names its pairing
// (pair$<id>$<secret>), and every wait is that pairing's, never an address's: the page cannot tell
// one machine from another when any account may use any loopback address.
// - A token the guard took is known (its hash, by pairing) and always put to the guard again, at
//   once, whatever else arrives; it is believed for a few seconds without asking. Every change
//   still goes to the guard with it, so a revoked token changes nothing from that moment.
// - Another token of a known pairing is wrong without asking: the guard's own wait for a pairing
//   that is guessed at never holds up its phone because of what came through the page.
// - A token of a pairing the page does not know is put to the guard at a rate shared by all of
//   them (a burst, then a few a second); a wrong one makes its pairing wait 1 s, then twice as
//   long after each further wrong one, up to a minute. A known pairing's wrong tokens take from
//   the same rate and the same waits, so that nothing tells a known pairing from another.
// Nothing here fills up and then refuses: the waits forget the stalest first, the known the
// longest unused.
class WebAccess {
 public:
  static constexpr std::int64_t kFirstWaitMs = 1000;
  static constexpr std::int64_t kLongestWaitMs = 60'000;
  static constexpr std::int64_t kBelievedMs = 3000;
  // A pairing's wrong tokens in a row are remembered this long after its last one.
  static constexpr std::int64_t kRememberedMs = 15 * 60'000;
  static constexpr std::size_t kMostWaits = 4096;
  // The guard keeps ten pairings; room for them and many revoked since.
  static constexpr std::size_t kMostKnown = 64;
  static constexpr std::int64_t kUnknownPerSecond = 10;
  static constexpr std::int64_t kUnknownBurst = 20;

  enum class Verdict {
    Believed,  // taken a moment ago: no need to ask
    Ask,       // put it to the guard now, then tell checked()
    Wrong,     // wrong without asking
    Wait,      // not looked at now: waitMs
  };
  struct Decision {
    Verdict verdict;
    std::int64_t waitMs = 0;
    bool operator==(const Decision&) const = default;
  };

  // The hash a known token is kept by (SHA-256 in the daemon).
  using Hash = std::function<std::string(const std::string&)>;
  explicit WebAccess(Hash hash);

  Decision decide(const std::string& token, std::int64_t nowMs);
  // The guard's word on a token decide() said to ask about: right, wrong, or none (it was busy or
  // not there).
  void checked(const std::string& token, std::optional<bool> right, std::int64_t nowMs);
  // The guard refused a change with a believed token: it was revoked.
  void revoked(const std::string& token, std::int64_t nowMs);

  // Whether a token has the guard's shape, pair$<8 hex>$<64 hex>: anything else is wrong
  // without asking the guard.
  static bool tokenShaped(const std::string& token);
  // The pairing's id in a shaped token.
  static std::string pairingOf(const std::string& token) { return token.substr(5, 8); }

  // The known tokens as kept across restarts, a line each: "<pairing> <hash>".
  std::string knownText() const;
  void readKnown(const std::string& text);
  // Whether the known tokens changed since last asked.
  bool takeKnownChanged();

 private:
  struct Wait {
    int wrongInARow = 0;
    std::int64_t untilMs = 0;
    std::int64_t lastWrongMs = 0;
  };
  struct Known {
    std::string hash;
    std::int64_t usedMs = 0;
  };
  void wrong(const std::string& pairing, std::int64_t nowMs);
  void know(const std::string& pairing, const std::string& hash, std::int64_t nowMs);

  Hash hash_;
  std::map<std::string, Wait> waits_;
  std::map<std::string, Known> known_;
  std::map<std::string, std::int64_t> believedUntilMs_;
  // Pairings the page does not know whose token the guard is being asked about, and how many
  // times: one token at a time each (a phone's pages may ask with it at once), so that a pairing's
  // wait cannot be got round by sending many guesses at once.
  struct Asking {
    std::string hash;
    int times = 0;
  };
  std::map<std::string, Asking> asking_;
  RateBucket unknown_{kUnknownPerSecond, kUnknownBurst};
  bool knownChanged_ = false;
};

}  // namespace kelvara::web
