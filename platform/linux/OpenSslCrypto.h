/*
 * Declares a Crypto without state of its own, whose methods return new buffers and throw when
 * libcrypto reports failure.
 */
#pragma once

#include "platform/Crypto.h"

namespace kelvara::platform {

// libcrypto, which SQLCipher links already.
class OpenSslCrypto : public Crypto {
 public:
  Bytes pbkdf2(HashAlgorithm algorithm, const std::string& password, const Bytes& salt, unsigned iterations,
               std::size_t length) const override;
  Bytes randomBytes(std::size_t count) const override;
};

}  // namespace kelvara::platform
