#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelvara::platform {

using Bytes = std::vector<std::uint8_t>;

enum class HashAlgorithm { Sha1, Sha256 };

// Key derivation and randomness from the system's crypto library.
class Crypto {
 public:
  virtual ~Crypto() = default;
  virtual Bytes pbkdf2(HashAlgorithm algorithm, const std::string& password, const Bytes& salt,
                       unsigned iterations, std::size_t length) const = 0;
  virtual Bytes randomBytes(std::size_t count) const = 0;
};

}  // namespace kelvara::platform

namespace kelvara::platform {

// Lower-case hexadecimal digits, two per byte.
inline std::string hexText(const Bytes& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const auto byte : bytes) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0f]);
  }
  return text;
}

}  // namespace kelvara::platform
