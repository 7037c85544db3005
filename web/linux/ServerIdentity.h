#pragma once

#include "web/WebApi.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct evp_pkey_st;

namespace kelvara::web {

// What the page asks before a token leaves it: that this server holds the key of the certificate
// whose public key's SHA-256 the phone scanned. The answer to a nonce is the certificate's
// SubjectPublicKeyInfo and an ECDSA P-256 signature, by the certificate's own key, of kLabel and
// the nonce. The label starts every message signed here, so that no signature of this answer can
// be one of a TLS handshake's.
class ServerIdentity {
 public:
  static constexpr std::string_view kLabel = "kelvara-web identity v1\n";

  ServerIdentity();
  ~ServerIdentity();
  ServerIdentity(const ServerIdentity&) = delete;
  ServerIdentity& operator=(const ServerIdentity&) = delete;

  // The certificate's key and the private key, from PEM files: false, with the problem, when
  // either does not read, the key is no P-256 key or it is not the certificate's.
  bool load(const std::string& certificatePath, const std::string& keyPath, std::string& problem);

  // The DER SubjectPublicKeyInfo of the certificate.
  const std::string& publicKeyDer() const { return publicKey_; }
  // A signature of message as WebCrypto verifies it: r and s of 32 bytes each; nothing on failure.
  std::optional<std::string> sign(std::string_view message) const;
  // GET /api/identity?nonce=NONCE: {"spki": base64, "signature": base64} of kLabel + nonce; a
  // nonce of 16 to 128 base64url characters, or 400.
  WebResponse answer(std::string_view nonce) const;
  // Whether answer() would sign for it.
  static bool isNonce(std::string_view nonce);

  static std::string base64(std::string_view bytes);

 private:
  struct FreeKey {
    void operator()(evp_pkey_st* key) const;
  };
  std::unique_ptr<evp_pkey_st, FreeKey> key_;
  std::string publicKey_;
};

}  // namespace kelvara::web
