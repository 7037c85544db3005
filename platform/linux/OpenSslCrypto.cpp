/*
 * Derives keys and draws random bytes with libcrypto, and hands out one shared instance. A failure
 * reported by the library becomes a std::runtime_error, so the caller gets no half-filled buffer.
 */
#include "platform/linux/OpenSslCrypto.h"

#include "platform/SystemCrypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace kelvara::platform {

Bytes OpenSslCrypto::pbkdf2(HashAlgorithm algorithm, const std::string& password, const Bytes& salt,
                            unsigned iterations, std::size_t length) const {
  Bytes key(length);
  // Any algorithm but Sha1 ends up as SHA-256, so a new enum value needs its own choice here.
  const EVP_MD* digest = algorithm == HashAlgorithm::Sha1 ? EVP_sha1() : EVP_sha256();
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), digest,
                        static_cast<int>(length), key.data()) != 1)
    throw std::runtime_error("Key derivation failed");
  return key;
}

Bytes OpenSslCrypto::randomBytes(std::size_t count) const {
  Bytes bytes(count);
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) throw std::runtime_error("No random numbers");
  return bytes;
}

const Crypto& systemCrypto() {
  // Built on the first call; C++ lets only one thread do it.
  static const OpenSslCrypto crypto;
  return crypto;
}

}  // namespace kelvara::platform
