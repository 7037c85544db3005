#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kelvara::platform {
class Crypto;
}

namespace kelvara::guard {

// A phone the parent paired: it acts for the parent with a long random token instead of the
// short password. Only the token's hash is kept, in root's ledger.
struct Pairing {
  std::string id;    // 8 hex digits, the token's first part
  std::string day;   // yyyy-mm-dd
  std::string salt;  // hex
  std::string hash;  // hex
  std::string name;  // the parent's name for it, printable ASCII
  bool operator==(const Pairing&) const = default;
};

class PairedPhones {
 public:
  static constexpr std::size_t kMostPairings = 10;
  static constexpr std::size_t kLongestName = 40;

  explicit PairedPhones(const platform::Crypto& crypto) : crypto_(crypto) {}

  // "pair$<id>$<secret>"; nothing for a name that will not do or when there are enough already.
  std::optional<std::string> pair(std::vector<Pairing>& pairings, const std::string& name,
                                  const std::string& day) const;
  bool verify(const std::vector<Pairing>& pairings, const std::string& token) const;
  static bool isToken(const std::string& text);
  // The pairing's id in a token (isToken).
  static std::string idOf(const std::string& token) { return token.substr(5, 8); }
  static bool isName(const std::string& name);
  // "Pairing=" lines of the ledger: id:day:salt:hash:name.
  static std::string text(const Pairing& pairing);
  static std::optional<Pairing> fromText(const std::string& text);

 private:
  std::string hashOf(const std::string& secret, const std::string& salt) const;

  const platform::Crypto& crypto_;
};

}  // namespace kelvara::guard
