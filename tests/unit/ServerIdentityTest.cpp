// The server's proof of its certificate's key, checked by the openssl command: the public key is
// the certificate's own DER, and each signature verifies with openssl dgst -verify, for the
// message signed and for no other.
#include "web/linux/ServerIdentity.h"

#include "tests/support/OpenSslCommand.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

namespace kelvara::web {
namespace {

using test::OpenSslCommand;

const std::vector<std::string> kPageKey{"ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"};

std::string decoded(const std::string& text) {
  std::string bytes(text.size(), '\0');
  const int length =
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (length < 0) return {};
  // EVP_DecodeBlock keeps the zero bytes that stand for the padding.
  const std::size_t padding = text.size() - text.find_last_not_of('=') - 1;
  bytes.resize(static_cast<std::size_t>(length) - padding);
  return bytes;
}

// r and s side by side, in the DER that openssl dgst -verify reads.
std::string derOf(const std::string& raw) {
  ECDSA_SIG* signature = ECDSA_SIG_new();
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
  ECDSA_SIG_set0(signature, BN_bin2bn(bytes, 32, nullptr), BN_bin2bn(bytes + 32, 32, nullptr));
  unsigned char* der = nullptr;
  const int length = i2d_ECDSA_SIG(signature, &der);
  std::string text(reinterpret_cast<const char*>(der), static_cast<std::size_t>(std::max(length, 0)));
  OPENSSL_free(der);
  ECDSA_SIG_free(signature);
  return text;
}

class ServerIdentityTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenSslCommand::makeCertificate(folder_.path(), "page", kPageKey));
    ASSERT_TRUE(OpenSslCommand::run(
        {"x509", "-in", path("page.pem"), "-pubkey", "-noout", "-out", path("public.pem")}));
  }

  std::string path(const std::string& name) const { return folder_.path() + "/" + name; }

  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }

  // What openssl dgst -verify says of a signature of message by the certificate's key.
  bool opensslVerifies(const std::string& message, const std::string& raw) const {
    write("message", message);
    write("signature.der", derOf(raw));
    return OpenSslCommand::run({"dgst", "-sha256", "-verify", path("public.pem"), "-signature",
                                path("signature.der"), path("message")});
  }

  test::TempDir folder_;
};

TEST_F(ServerIdentityTest, ItsPublicKeyIsTheCertificatesAsOpensslEncodesIt) {
  ServerIdentity identity;
  std::string problem;
  ASSERT_TRUE(identity.load(path("page.pem"), path("page.key"), problem)) << problem;
  ASSERT_TRUE(OpenSslCommand::run(
      {"pkey", "-pubin", "-in", path("public.pem"), "-outform", "der", "-out", path("public.der")}));
  EXPECT_EQ(identity.publicKeyDer(), OpenSslCommand::fileBytes(path("public.der")));
}

TEST_F(ServerIdentityTest, ItsSignaturesVerifyWithOpensslForTheMessageSignedAlone) {
  ServerIdentity identity;
  std::string problem;
  ASSERT_TRUE(identity.load(path("page.pem"), path("page.key"), problem)) << problem;
  for (const std::string& message :
       {std::string("kelvara-web identity v1\nabc"), std::string(), std::string(5000, 'x')}) {
    const auto signature = identity.sign(message);
    ASSERT_TRUE(signature.has_value());
    ASSERT_EQ(signature->size(), 64u);
    EXPECT_TRUE(opensslVerifies(message, *signature)) << message.size();
    EXPECT_FALSE(opensslVerifies(message + ".", *signature)) << message.size();
  }
}

TEST_F(ServerIdentityTest, AnswersANonceWithTheKeyAndASignatureOfTheLabelAndTheNonce) {
  ServerIdentity identity;
  std::string problem;
  ASSERT_TRUE(identity.load(path("page.pem"), path("page.key"), problem)) << problem;
  const std::string nonce = "Zq3-_x9" + std::string(36, 'A');
  const WebResponse answer = identity.answer(nonce);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_TRUE(answer.pairing.empty());
  const auto body = nlohmann::json::parse(answer.body);
  EXPECT_EQ(decoded(body["spki"].get<std::string>()), identity.publicKeyDer());
  const std::string signature = decoded(body["signature"].get<std::string>());
  EXPECT_TRUE(opensslVerifies(std::string(ServerIdentity::kLabel) + nonce, signature));
  // The nonce alone, with no label, is not what was signed.
  EXPECT_FALSE(opensslVerifies(nonce, signature));
}

TEST_F(ServerIdentityTest, RefusesANonceOfTheWrongShape) {
  ServerIdentity identity;
  std::string problem;
  ASSERT_TRUE(identity.load(path("page.pem"), path("page.key"), problem)) << problem;
  for (const std::string& nonce :
       {std::string(), std::string(15, 'a'), std::string(129, 'a'), std::string(20, 'a') + "+",
        std::string(20, 'a') + "=", std::string(20, 'a') + "\n", std::string(20, 'a') + " "}) {
    EXPECT_EQ(identity.answer(nonce).status, 400) << nonce;
  }
  EXPECT_EQ(identity.answer(std::string(16, 'a')).status, 200);
  EXPECT_EQ(identity.answer(std::string(128, '_')).status, 200);
}

TEST_F(ServerIdentityTest, RefusesAKeyThatIsNotTheCertificatesOrNoP256Key) {
  ASSERT_TRUE(OpenSslCommand::makeCertificate(folder_.path(), "other", kPageKey));
  ASSERT_TRUE(OpenSslCommand::makeCertificate(folder_.path(), "rsa", {"rsa:2048"}));
  const struct {
    const char* certificate;
    const char* key;
    const char* problem;
  } cases[]{
      {"page.pem", "other.key", "no P-256 key of the certificate"},
      {"rsa.pem", "rsa.key", "no P-256 key of the certificate"},
      {"page.pem", "no-such.key", "no certificate and key"},
      {"no-such.pem", "page.key", "no certificate and key"},
      {"page.key", "page.key", "no certificate and key"},
  };
  for (const auto& refused : cases) {
    ServerIdentity identity;
    std::string problem;
    EXPECT_FALSE(identity.load(path(refused.certificate), path(refused.key), problem)) << refused.key;
    EXPECT_NE(problem.find(refused.problem), std::string::npos) << refused.key << ": " << problem;
    EXPECT_EQ(identity.answer(std::string(20, 'a')).status, 503);
  }
}

}  // namespace
}  // namespace kelvara::web
