/*
 * Derives a salted PBKDF2 key and packs it with its scheme, iteration count and salt into one
 * text. verify takes that text apart, turns down malformed or out-of-range parts before the costly
 * derivation, then derives again with the stored parameters and compares the keys. The crypto
 * object is held by reference and must outlive this one.
 */
#include "budget/PasswordHash.h"

#include <optional>
#include <string_view>
#include <vector>

namespace kelvara {

namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
constexpr std::size_t kSaltLength = 16;
constexpr std::size_t kHashLength = 32;
// Bounds on what a stored hash may ask of a check: anyone may write the store, and a check runs on
// a thread that must not be held up (the window's, the guard's loop). About a quarter of a second.
constexpr unsigned kMaxIterations = 1'000'000;
constexpr std::size_t kMaxSaltLength = 64;
constexpr std::size_t kMaxHashLength = 64;

std::optional<platform::Bytes> fromHex(std::string_view text) {
  if (text.empty() || text.size() % 2 != 0) return std::nullopt;
  // Lowercase only, as a capital gives -1 and fails the whole text.
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  platform::Bytes bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = nibble(text[i]);
    const int low = nibble(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

// Empty pieces are kept, so "a$$b" gives three parts. The views point into text, which must
// outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool equalInConstantTime(const platform::Bytes& a, const platform::Bytes& b) {
  if (a.size() != b.size()) return false;
  // Differences gather with no early exit, so the time taken does not show where the first
  // mismatch lies.
  unsigned difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    difference |= a[i] ^ b[i];
  return difference == 0;
}

}  // namespace

PasswordHash::PasswordHash(const platform::Crypto& crypto, unsigned iterations)
    : crypto_(crypto), iterations_(iterations) {}

std::string PasswordHash::hash(const std::string& password) const {
  // A fresh salt each time makes the same password give a different text.
  const auto salt = crypto_.randomBytes(kSaltLength);
  const auto key = crypto_.pbkdf2(platform::HashAlgorithm::Sha256, password, salt, iterations_, kHashLength);
  return std::string(kScheme) + "$" + std::to_string(iterations_) + "$" + platform::hexText(salt) + "$" +
         platform::hexText(key);
}

bool PasswordHash::verify(const std::string& password, const std::string& stored) const {
  const auto parts = split(stored, '$');
  if (parts.size() != 4 || parts[0] != kScheme) return false;
  const std::string_view iterationText = parts[1];
  // At most eight digits, so stoul can neither throw nor overflow before the cap is checked below.
  if (iterationText.empty() || iterationText.size() > 8 ||
      iterationText.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  const auto iterations = static_cast<unsigned>(std::stoul(std::string(iterationText)));
  const auto salt = fromHex(parts[2]);
  const auto expected = fromHex(parts[3]);
  // Fewer than 16 hash bytes are refused, because a very short key would match wrong passwords by
  // chance.
  if (iterations == 0 || iterations > kMaxIterations || !salt || !expected || salt->size() > kMaxSaltLength ||
      expected->size() < kHashLength / 2 || expected->size() > kMaxHashLength)
    return false;
  const auto key =
      crypto_.pbkdf2(platform::HashAlgorithm::Sha256, password, *salt, iterations, expected->size());
  return equalInConstantTime(key, *expected);
}

}  // namespace kelvara
