// The fingerprints that `kelvara pair` hands to the phone, against the openssl command's own:
// openssl x509 -pubkey | openssl pkey -pubin -outform der | openssl dgst -sha256, and
// openssl x509 -fingerprint -sha256.
#include "parent/PageCertificate.h"

#include "tests/support/OpenSslCommand.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvara::parent {
namespace {

using test::OpenSslCommand;

const std::vector<std::string> kPageKey{"ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"};

// What openssl says of the certificate's public key: the SHA-256 of its DER, in base64url.
std::string commandsKeyFingerprint(const std::string& folder, const std::string& certificate) {
  const std::string pem = folder + "/public.pem";
  const std::string der = folder + "/public.der";
  const std::string digest = folder + "/public.sha256";
  const std::string text = folder + "/public.b64";
  EXPECT_TRUE(OpenSslCommand::run({"x509", "-in", certificate, "-pubkey", "-noout", "-out", pem}));
  EXPECT_TRUE(OpenSslCommand::run({"pkey", "-pubin", "-in", pem, "-outform", "der", "-out", der}));
  EXPECT_TRUE(OpenSslCommand::run({"dgst", "-sha256", "-binary", "-out", digest, der}));
  EXPECT_TRUE(OpenSslCommand::run({"base64", "-A", "-in", digest, "-out", text}));
  std::string fingerprint = OpenSslCommand::fileBytes(text);
  for (char& c : fingerprint) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return fingerprint.substr(0, fingerprint.find_first_of("=\n"));
}

// "sha256 Fingerprint=AB:CD:...", as openssl x509 -fingerprint prints it.
std::string commandsCertificateFingerprint(const std::string& folder, const std::string& certificate) {
  const std::string out = folder + "/fingerprint.txt";
  EXPECT_TRUE(
      OpenSslCommand::run({"x509", "-in", certificate, "-noout", "-fingerprint", "-sha256", "-out", out}));
  const std::string line = OpenSslCommand::fileBytes(out);
  const auto equals = line.find('=');
  return equals == std::string::npos ? "" : line.substr(equals + 1, line.find('\n') - equals - 1);
}

TEST(PageCertificateTest, FingerprintsAreTheOpensslCommandsOwn) {
  const test::TempDir folder;
  // Two certificates, so that a fingerprint of a constant would not pass.
  for (const char* stem : {"first", "second"}) {
    ASSERT_TRUE(OpenSslCommand::makeCertificate(folder.path(), stem, kPageKey));
    const std::string path = folder.path() + "/" + stem + ".pem";
    std::string problem;
    const auto certificate = PageCertificate::fromFile(path, problem);
    ASSERT_TRUE(certificate.has_value()) << problem;
    const std::string key = certificate->publicKeyFingerprint();
    EXPECT_EQ(key.size(), 43u);  // 32 bytes in base64url without padding
    EXPECT_EQ(key, commandsKeyFingerprint(folder.path(), path));
    const std::string shown = PageCertificate::colonHex(certificate->certificateSha256());
    EXPECT_EQ(shown.size(), 32u * 3 - 1);
    EXPECT_EQ(shown, commandsCertificateFingerprint(folder.path(), path));
    // The same from the text as from the file.
    const auto fromText = PageCertificate::fromPem(OpenSslCommand::fileBytes(path), problem);
    ASSERT_TRUE(fromText.has_value());
    EXPECT_EQ(fromText->publicKeySha256(), certificate->publicKeySha256());
  }
}

TEST(PageCertificateTest, RefusesWhatThePageCannotCheckSayingWhy) {
  const test::TempDir folder;
  ASSERT_TRUE(OpenSslCommand::makeCertificate(folder.path(), "rsa", {"rsa:2048"}));
  ASSERT_TRUE(OpenSslCommand::makeCertificate(folder.path(), "p384",
                                              {"ec", "-pkeyopt", "ec_paramgen_curve:secp384r1"}));
  ASSERT_TRUE(OpenSslCommand::makeCertificate(folder.path(), "page", kPageKey));
  const struct {
    std::string path;
    const char* problem;
  } cases[]{
      {folder.path() + "/rsa.pem", "no P-256"},
      {folder.path() + "/p384.pem", "no P-256"},
      {folder.path() + "/page.key", "no PEM certificate"},  // the key, not its certificate
      {folder.path() + "/no-such.pem", "cannot be read"},
      {"/dev/null", "no PEM certificate"},
  };
  for (const auto& refused : cases) {
    std::string problem;
    EXPECT_FALSE(PageCertificate::fromFile(refused.path, problem).has_value()) << refused.path;
    EXPECT_NE(problem.find(refused.problem), std::string::npos) << refused.path << ": " << problem;
  }
  std::string problem;
  EXPECT_FALSE(
      PageCertificate::fromPem("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", problem));
}

}  // namespace
}  // namespace kelvara::parent
