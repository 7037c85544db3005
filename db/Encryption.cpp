#include "db/Encryption.h"

namespace kelvara::db {

namespace {

// SQLCipher 3 defaults: PBKDF2-HMAC-SHA1, 64000 iterations, 256-bit key.
constexpr unsigned kIterations = 64000;
constexpr std::size_t kKeyLength = 32;
constexpr std::size_t kMostKeysKept = 16;

}  // namespace

Encryption::Encryption(const platform::Crypto& crypto) : crypto_(crypto) {}

std::string Encryption::keyFor(const platform::Bytes& fileSalt, const std::string& password) {
  platform::Bytes salt = fileSalt;
  if (salt.size() != kSaltLength) {
    // A new or empty file takes the salt we give it; keep one so that repeated opens of a file
    // that stays empty do not derive again.
    if (newFileSalt_.empty()) newFileSalt_ = crypto_.randomBytes(kSaltLength);
    salt = newFileSalt_;
  }
  auto found = keys_.find({password, salt});
  // A file made anew with another salt each time must not grow the cache without end.
  if (found == keys_.end() && keys_.size() >= kMostKeysKept) keys_.clear();
  if (found == keys_.end()) found = keys_.emplace(std::pair{password, salt}, derive(password, salt)).first;
  return found->second;
}

std::string Encryption::derive(const std::string& password, const platform::Bytes& salt) {
  ++derivations_;
  const auto key = crypto_.pbkdf2(platform::HashAlgorithm::Sha1, password, salt, kIterations, kKeyLength);
  return "x'" + platform::hexText(key) + platform::hexText(salt) + "'";
}

}  // namespace kelvara::db
