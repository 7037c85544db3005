/*
 * Reads one PEM certificate through OpenSSL and keeps two SHA-256 digests of it, one of the public
 * key and one of the whole certificate. fromFile loads the text and hands it to fromPem, which
 * parses it, checks the kind of key and hashes; an object comes back only when both digests were
 * made. The digests then become text as base64url or as hexadecimal pairs.
 */
#include "parent/PageCertificate.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace kelvara::parent {

namespace {

// Lets unique_ptr release the certificate on every return path of fromPem.
struct FreeX509 {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct FreeBio {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

// The base id tells an elliptic curve key, the group name which curve; other curves share that id,
// so both are tested.
bool isP256(const EVP_PKEY* key) {
  char group[32] = {};
  return EVP_PKEY_get_base_id(key) == EVP_PKEY_EC &&
         EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, nullptr) == 1 &&
         std::string_view(group) == "prime256v1";
}

}  // namespace

std::optional<PageCertificate> PageCertificate::fromPem(std::string_view pem, std::string& problem) {
  // The memory BIO reads pem in place without copying it, so the text must outlive the BIO.
  const std::unique_ptr<BIO, FreeBio> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  const std::unique_ptr<X509, FreeX509> certificate(
      bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!certificate) {
    problem = "it holds no PEM certificate";
    return std::nullopt;
  }
  // The key is borrowed from certificate: it is not freed here and is valid only as long as
  // certificate lives.
  const EVP_PKEY* key = X509_get0_pubkey(certificate.get());
  if (key == nullptr || !isP256(key)) {
    problem = "its key is no P-256 (prime256v1) key, the only kind the phone page checks";
    return std::nullopt;
  }
  PageCertificate read;
  unsigned char* spki = nullptr;
  // Given a null spki, i2d_PUBKEY allocates the DER buffer itself; it is freed below whether or
  // not the hashing worked.
  const int spkiLength = i2d_PUBKEY(key, &spki);
  unsigned int digestLength = 0;
  // The chain stops at the first failure, so a negative length is never cast to size_t.
  const bool hashed =
      spkiLength > 0 &&
      EVP_Digest(spki, static_cast<std::size_t>(spkiLength), read.publicKey_.data(), &digestLength,
                 EVP_sha256(), nullptr) == 1 &&
      X509_digest(certificate.get(), EVP_sha256(), read.certificate_.data(), &digestLength) == 1;
  OPENSSL_free(spki);
  if (!hashed) {
    problem = "its digest could not be made";
    return std::nullopt;
  }
  return read;
}

std::optional<PageCertificate> PageCertificate::fromFile(const std::string& path, std::string& problem) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    problem = "it cannot be read";
    return std::nullopt;
  }
  std::ostringstream text;
  text << file.rdbuf();
  return fromPem(text.str(), problem);
}

std::string PageCertificate::publicKeyFingerprint() const {
  // EVP_EncodeBlock writes 4 characters for every 3 bytes begun, and a terminating zero.
  unsigned char encoded[4 * ((sizeof(Digest) + 2) / 3) + 1] = {};
  const int length = EVP_EncodeBlock(encoded, publicKey_.data(), static_cast<int>(publicKey_.size()));
  std::string text(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  // 32 bytes encode to 44 characters, the last one '='; without it 43 remain.
  text.erase(text.find_last_not_of('=') + 1);
  return text;
}

std::string PageCertificate::colonHex(const Digest& digest) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const unsigned char byte : digest) {
    if (!text.empty()) text += ':';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0f];
  }
  return text;
}

}  // namespace kelvara::parent
