#include "platform/win32/CngCrypto.h"

#include "platform/SystemCrypto.h"

#include <windows.h>

#include <bcrypt.h>

#include <limits>
#include <stdexcept>

namespace kelvara::platform {

namespace {

bool succeeded(NTSTATUS status) {
  return status >= 0;
}

ULONG checkedSize(std::size_t size) {
  if (size > std::numeric_limits<ULONG>::max()) throw std::length_error("Buffer too large");
  return static_cast<ULONG>(size);
}

// CNG wants a pointer even for an empty buffer.
PUCHAR bufferOf(const void* data, std::size_t size) {
  static UCHAR empty = 0;
  return size == 0 ? &empty : static_cast<PUCHAR>(const_cast<void*>(data));
}

}  // namespace

Bytes CngCrypto::pbkdf2(HashAlgorithm algorithm, const std::string& password, const Bytes& salt,
                        unsigned iterations, std::size_t length) const {
  BCRYPT_ALG_HANDLE hmac = nullptr;
  const wchar_t* name = algorithm == HashAlgorithm::Sha1 ? BCRYPT_SHA1_ALGORITHM : BCRYPT_SHA256_ALGORITHM;
  if (!succeeded(::BCryptOpenAlgorithmProvider(&hmac, name, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG)))
    throw std::runtime_error("Key derivation failed");
  Bytes key(length);
  const NTSTATUS status =
      ::BCryptDeriveKeyPBKDF2(hmac, bufferOf(password.data(), password.size()), checkedSize(password.size()),
                              bufferOf(salt.data(), salt.size()), checkedSize(salt.size()), iterations,
                              bufferOf(key.data(), key.size()), checkedSize(key.size()), 0);
  ::BCryptCloseAlgorithmProvider(hmac, 0);
  if (!succeeded(status)) throw std::runtime_error("Key derivation failed");
  return key;
}

Bytes CngCrypto::randomBytes(std::size_t count) const {
  Bytes bytes(count);
  if (count > 0 && !succeeded(::BCryptGenRandom(nullptr, bytes.data(), checkedSize(count),
                                                BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    throw std::runtime_error("No random numbers");
  return bytes;
}

const Crypto& systemCrypto() {
  static const CngCrypto crypto;
  return crypto;
}

}  // namespace kelvara::platform
