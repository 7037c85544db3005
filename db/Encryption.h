#pragma once

#include "platform/Crypto.h"

#include <cstddef>
#include <map>
#include <string>
#include <utility>

namespace kelvara::db {

// Turns the store password into the raw key SQLCipher 3 would derive from it for a given file,
// once per process and salt. Opening with the raw key skips SQLCipher's own key derivation, which
// otherwise costs tens of milliseconds on every open; the file stays a standard SQLCipher 3
// database that opens with the password alone.
class Encryption {
 public:
  // SQLCipher 3 keeps a random salt of this length at the start of the file.
  static constexpr std::size_t kSaltLength = 16;

  explicit Encryption(const platform::Crypto& crypto);

  // The argument of "PRAGMA key" for a file that begins with salt; an empty salt stands for a new
  // or empty file.
  std::string keyFor(const platform::Bytes& salt, const std::string& password);

  // How many key derivations ran; each costs as much as a passphrase open.
  int derivations() const { return derivations_; }

 private:
  std::string derive(const std::string& password, const platform::Bytes& salt);

  const platform::Crypto& crypto_;
  std::map<std::pair<std::string, platform::Bytes>, std::string> keys_;
  platform::Bytes newFileSalt_;
  int derivations_ = 0;
};

}  // namespace kelvara::db
