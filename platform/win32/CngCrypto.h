#pragma once

#include "platform/Crypto.h"

namespace kelvara::platform {

// Windows' CNG (bcrypt.dll). Its PBKDF2 gives the same bytes as libcrypto's, so password hashes
// and store keys are the same in both builds.
class CngCrypto : public Crypto {
 public:
  Bytes pbkdf2(HashAlgorithm algorithm, const std::string& password, const Bytes& salt, unsigned iterations,
               std::size_t length) const override;
  Bytes randomBytes(std::size_t count) const override;
};

}  // namespace kelvara::platform
