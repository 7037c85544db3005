#include "budget/PasswordHash.h"
#include "platform/SystemCrypto.h"

#include <gtest/gtest.h>

namespace kelvara::test {
namespace {

class PasswordHashTest : public ::testing::Test {
 protected:
  const platform::Crypto& crypto = platform::systemCrypto();
  PasswordHash hasher{crypto, 1000};
};

TEST_F(PasswordHashTest, AHashNamesItsSchemeAndCostAndVerifiesOnlyItsPassword) {
  const std::string stored = hasher.hash("0123");
  EXPECT_EQ(stored.rfind("pbkdf2-sha256$1000$", 0), 0u) << stored;
  EXPECT_EQ(stored.find("0123"), std::string::npos);
  EXPECT_TRUE(hasher.verify("0123", stored));
  for (const std::string other : {"123", "00123", "0124", "", "0123 "})
    EXPECT_FALSE(hasher.verify(other, stored)) << other;
}

TEST_F(PasswordHashTest, EachHashHasItsOwnSalt) {
  EXPECT_NE(hasher.hash("580917"), hasher.hash("580917"));
}

TEST_F(PasswordHashTest, AHashOfAnotherCostStillVerifies) {
  const std::string stored = PasswordHash(crypto, 7).hash("42");
  EXPECT_TRUE(hasher.verify("42", stored));
}

TEST_F(PasswordHashTest, MalformedStoredTextsVerifyNothing) {
  const std::string good = hasher.hash("1");
  const std::string salt = good.substr(good.find('$', 14) + 1, 32);
  for (const std::string& stored :
       {std::string(""), std::string("1"), std::string("580917"), std::string("pbkdf2-sha256$$$"),
        std::string("pbkdf2-sha256$0$") + salt + "$00",
        std::string("pbkdf2-sha256$99999999999$") + salt + "$00",
        // More than a check may cost, or longer than any hash: a planted hash must not hold a check up.
        std::string("pbkdf2-sha256$2000000$") + salt + "$" + std::string(64, '0'),
        std::string("pbkdf2-sha256$1000$") + std::string(200, '0') + "$" + std::string(64, '0'),
        std::string("pbkdf2-sha256$1000$") + salt + "$" + std::string(4000, '0'),
        std::string("pbkdf2-sha256$1000$zz$00"), std::string("md5$1000$") + salt + "$00", good + "$extra"})
    EXPECT_FALSE(hasher.verify("1", stored)) << stored;
}

}  // namespace
}  // namespace kelvara::test
