#include "guard/PairedPhones.h"

#include "platform/Crypto.h"

#include <algorithm>

namespace kelvara::guard {

namespace {

constexpr const char* kPrefix = "pair$";
constexpr std::size_t kIdBytes = 4;
constexpr std::size_t kSecretBytes = 32;
constexpr std::size_t kSaltBytes = 16;

bool isHex(const std::string& text, std::size_t digits) {
  return text.size() == digits && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

platform::Bytes bytesOf(const std::string& hex) {
  platform::Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Every character compared, wherever the first difference is.
bool sameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace

bool PairedPhones::isToken(const std::string& text) {
  const std::string prefix(kPrefix);
  return text.size() == prefix.size() + kIdBytes * 2 + 1 + kSecretBytes * 2 && text.rfind(prefix, 0) == 0 &&
         isHex(text.substr(prefix.size(), kIdBytes * 2), kIdBytes * 2) &&
         text[prefix.size() + kIdBytes * 2] == '$' &&
         isHex(text.substr(prefix.size() + kIdBytes * 2 + 1), kSecretBytes * 2);
}

bool PairedPhones::isName(const std::string& name) {
  return !name.empty() && name.size() <= kLongestName &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// The secret has 256 random bits: one round of the hash is as hard to reverse as many.
std::string PairedPhones::hashOf(const std::string& secret, const std::string& salt) const {
  return platform::hexText(crypto_.pbkdf2(platform::HashAlgorithm::Sha256, secret, bytesOf(salt), 1, 32));
}

std::optional<std::string> PairedPhones::pair(std::vector<Pairing>& pairings, const std::string& name,
                                              const std::string& day) const {
  if (!isName(name) || pairings.size() >= kMostPairings) return std::nullopt;
  std::string id;
  do {
    id = platform::hexText(crypto_.randomBytes(kIdBytes));
  } while (std::any_of(pairings.begin(), pairings.end(), [&](const Pairing& p) { return p.id == id; }));
  const std::string secret = platform::hexText(crypto_.randomBytes(kSecretBytes));
  const std::string salt = platform::hexText(crypto_.randomBytes(kSaltBytes));
  pairings.push_back({id, day, salt, hashOf(secret, salt), name});
  return std::string(kPrefix) + id + '$' + secret;
}

bool PairedPhones::verify(const std::vector<Pairing>& pairings, const std::string& token) const {
  if (!isToken(token)) return false;
  const std::size_t idFrom = std::string(kPrefix).size();
  const std::string id = token.substr(idFrom, kIdBytes * 2);
  const std::string secret = token.substr(idFrom + kIdBytes * 2 + 1);
  const auto found =
      std::find_if(pairings.begin(), pairings.end(), [&](const Pairing& p) { return p.id == id; });
  return found != pairings.end() && sameText(hashOf(secret, found->salt), found->hash);
}

std::string PairedPhones::text(const Pairing& pairing) {
  return pairing.id + ':' + pairing.day + ':' + pairing.salt + ':' + pairing.hash + ':' + pairing.name;
}

std::optional<Pairing> PairedPhones::fromText(const std::string& text) {
  Pairing pairing;
  std::string* fields[] = {&pairing.id, &pairing.day, &pairing.salt, &pairing.hash};
  std::size_t from = 0;
  for (std::string* field : fields) {
    const std::size_t colon = text.find(':', from);
    if (colon == std::string::npos) return std::nullopt;
    *field = text.substr(from, colon - from);
    from = colon + 1;
  }
  pairing.name = text.substr(from);
  if (!isHex(pairing.id, kIdBytes * 2) || pairing.day.size() != 10 || !isHex(pairing.salt, kSaltBytes * 2) ||
      !isHex(pairing.hash, 64) || !isName(pairing.name))
    return std::nullopt;
  return pairing;
}

}  // namespace kelvara::guard
