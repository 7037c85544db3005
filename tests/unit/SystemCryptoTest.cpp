#include "budget/PasswordHash.h"
#include "db/Encryption.h"
#include "platform/SystemCrypto.h"

#include <gtest/gtest.h>

// Both builds run these against their own crypto library: equal results here mean that a
// password hash or a store written by one build is read by the other.
namespace kelvara::test {
namespace {

using platform::HashAlgorithm;

platform::Bytes bytesOf(const std::string& text) {
  return platform::Bytes(text.begin(), text.end());
}

struct Pbkdf2Case {
  const char* name;
  HashAlgorithm algorithm;
  std::string password;
  std::string salt;
  unsigned iterations;
  std::size_t length;
  const char* key;
};

class Pbkdf2 : public ::testing::TestWithParam<Pbkdf2Case> {};

TEST_P(Pbkdf2, GivesTheKnownKey) {
  const Pbkdf2Case& c = GetParam();
  const auto key =
      platform::systemCrypto().pbkdf2(c.algorithm, c.password, bytesOf(c.salt), c.iterations, c.length);
  EXPECT_EQ(platform::hexText(key), c.key);
}

using namespace std::string_literals;

// RFC 6070 (HMAC-SHA1) and RFC 7914 (HMAC-SHA256), plus the texts this program feeds it.
INSTANTIATE_TEST_SUITE_P(
    Vectors, Pbkdf2,
    ::testing::Values(Pbkdf2Case{"Sha1Once", HashAlgorithm::Sha1, "password", "salt", 1, 20,
                                 "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
                      Pbkdf2Case{"Sha1Twice", HashAlgorithm::Sha1, "password", "salt", 2, 20,
                                 "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
                      Pbkdf2Case{"Sha1Many", HashAlgorithm::Sha1, "password", "salt", 4096, 20,
                                 "4b007901b765489abead49d926f721d065a429c1"},
                      Pbkdf2Case{"Sha1LongerThanOneBlock", HashAlgorithm::Sha1, "passwordPASSWORDpassword",
                                 "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
                                 "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
                      Pbkdf2Case{"Sha1EmbeddedZeros", HashAlgorithm::Sha1, "pass\0word"s, "sa\0lt"s, 4096, 16,
                                 "56fa6aa75548099dcc37d7f03425e0c3"},
                      Pbkdf2Case{"Sha256Once", HashAlgorithm::Sha256, "passwd", "salt", 1, 64,
                                 "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                                 "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
                      Pbkdf2Case{"Sha256Many", HashAlgorithm::Sha256, "Password", "NaCl", 80000, 64,
                                 "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
                                 "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
                      Pbkdf2Case{"Sha256EmptyPassword", HashAlgorithm::Sha256, "", "salt", 1, 32,
                                 "f135c27993baf98773c5cdb40a5706ce6a345cde61b000a67858650cd6a324d7"},
                      Pbkdf2Case{"Sha256Utf8Password", HashAlgorithm::Sha256, "密码580917", "salt", 1, 32,
                                 "01396e38a21bef3e2f882db6bf9bd71ed6b7fca49b91f8d508a8cdec6056b1af"}),
    [](const auto& p) { return p.param.name; });

TEST(SystemCrypto, RandomBytesComeInTheCountAskedAndDiffer) {
  const auto& crypto = platform::systemCrypto();
  EXPECT_TRUE(crypto.randomBytes(0).empty());
  const auto first = crypto.randomBytes(16);
  EXPECT_EQ(first.size(), 16u);
  EXPECT_NE(first, crypto.randomBytes(16));
}

TEST(SystemCrypto, AHashMadeByTheOtherBuildVerifies) {
  const PasswordHash hasher(platform::systemCrypto());
  const std::string stored =
      "pbkdf2-sha256$1000$00112233445566778899aabbccddeeff$"
      "b38a20802c2fbe779078dec91789da3b558adf67ced6bd02e86f69c72a414a59";
  EXPECT_TRUE(hasher.verify("0123", stored));
  EXPECT_FALSE(hasher.verify("123", stored));
}

TEST(SystemCrypto, TheStoreKeyIsTheOneSqlCipherDerivesFromThePassword) {
  platform::Bytes salt(db::Encryption::kSaltLength);
  for (std::size_t i = 0; i < salt.size(); ++i)
    salt[i] = static_cast<std::uint8_t>(i);

  db::Encryption encryption(platform::systemCrypto());
  EXPECT_EQ(encryption.keyFor(salt, "brqzt_wn"),
            "x'6003889c7e1db1efa351ba95461e2b5c31c5e31add564342defb50346f9bbfbd"
            "000102030405060708090a0b0c0d0e0f'");
}

}  // namespace
}  // namespace kelvara::test
