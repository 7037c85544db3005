#pragma once

#include "platform/Crypto.h"

#include <string>

namespace kelvara {

// The parent password is kept as "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>", so the
// cost can be raised later without breaking stored hashes.
class PasswordHash {
 public:
  // About 70 ms per check on the two-core development machine (bench/PasswordHashBench, 0.23 us an
  // iteration): slow for guessing, short enough for the UI thread after Enter.
  static constexpr unsigned kDefaultIterations = 300000;

  explicit PasswordHash(const platform::Crypto& crypto, unsigned iterations = kDefaultIterations);

  std::string hash(const std::string& password) const;
  // Exact, digit by digit: "0123" does not verify against a hash of "123".
  bool verify(const std::string& password, const std::string& stored) const;

 private:
  const platform::Crypto& crypto_;
  unsigned iterations_;
};

}  // namespace kelvara
