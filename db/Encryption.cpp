#include "db/Encryption.h"

#include "platform/Utf8Path.h"

#include <fstream>

namespace kelvara::db {

namespace {

// SQLCipher 3 defaults: PBKDF2-HMAC-SHA1, 64000 iterations, 256-bit key, 16-byte salt at the
// start of the file.
constexpr unsigned kIterations = 64000;
constexpr std::size_t kKeyLength = 32;
constexpr std::size_t kSaltLength = 16;

platform::Bytes readSalt(const std::string& path) {
  platform::Bytes salt(kSaltLength);
  std::ifstream file(platform::utf8Path(path), std::ios::binary);
  if (!file.read(reinterpret_cast<char*>(salt.data()), static_cast<std::streamsize>(kSaltLength))) return {};
  return salt;
}

}  // namespace

Encryption::Encryption(const platform::Crypto& crypto) : crypto_(crypto) {}

std::string Encryption::keyFor(const std::string& path, const std::string& password) {
  platform::Bytes salt = readSalt(path);
  if (salt.empty()) {
    // A new or empty file takes the salt we give it; keep one so that repeated opens of a file
    // that stays empty do not derive again.
    if (newFileSalt_.empty()) newFileSalt_ = crypto_.randomBytes(kSaltLength);
    salt = newFileSalt_;
  }
  auto found = keys_.find({password, salt});
  if (found == keys_.end()) found = keys_.emplace(std::pair{password, salt}, derive(password, salt)).first;
  return found->second;
}

std::string Encryption::derive(const std::string& password, const platform::Bytes& salt) {
  ++derivations_;
  const auto key = crypto_.pbkdf2(platform::HashAlgorithm::Sha1, password, salt, kIterations, kKeyLength);
  return "x'" + platform::hexText(key) + platform::hexText(salt) + "'";
}

}  // namespace kelvara::db
