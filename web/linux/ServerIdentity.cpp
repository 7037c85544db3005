#include "web/linux/ServerIdentity.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace kelvara::web {

namespace {

constexpr int kCoordinateBytes = 32;

struct FreeX509 {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct FreeSignature {
  void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
};
struct FreeContext {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

bool isP256(const EVP_PKEY* key) {
  char group[32] = {};
  return EVP_PKEY_get_base_id(key) == EVP_PKEY_EC &&
         EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, nullptr) == 1 &&
         std::string_view(group) == "prime256v1";
}

}  // namespace

void ServerIdentity::FreeKey::operator()(evp_pkey_st* key) const {
  EVP_PKEY_free(key);
}

ServerIdentity::ServerIdentity() = default;
ServerIdentity::~ServerIdentity() = default;

bool ServerIdentity::load(const std::string& certificatePath, const std::string& keyPath,
                          std::string& problem) {
  const std::unique_ptr<std::FILE, CloseFile> certificateFile(std::fopen(certificatePath.c_str(), "rb"));
  const std::unique_ptr<X509, FreeX509> certificate(
      certificateFile ? PEM_read_X509(certificateFile.get(), nullptr, nullptr, nullptr) : nullptr);
  const std::unique_ptr<std::FILE, CloseFile> keyFile(std::fopen(keyPath.c_str(), "rb"));
  // Kept only once all is well: a key that failed signs nothing.
  key_.reset();
  publicKey_.clear();
  std::unique_ptr<EVP_PKEY, FreeKey> key(
      keyFile ? PEM_read_PrivateKey(keyFile.get(), nullptr, nullptr, nullptr) : nullptr);
  const EVP_PKEY* public_ = certificate ? X509_get0_pubkey(certificate.get()) : nullptr;
  if (public_ == nullptr || !key) {
    problem = "no certificate and key from " + certificatePath + " and " + keyPath;
    return false;
  }
  if (!isP256(key.get()) || EVP_PKEY_eq(public_, key.get()) != 1) {
    problem = keyPath + " is no P-256 key of the certificate " + certificatePath +
              ": the page checks the server by such a key's signature";
    return false;
  }
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(public_, &der);
  if (length <= 0) {
    problem = "the certificate's public key does not encode";
    return false;
  }
  publicKey_.assign(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  key_ = std::move(key);
  return true;
}

std::optional<std::string> ServerIdentity::sign(std::string_view message) const {
  if (!key_) return std::nullopt;
  const std::unique_ptr<EVP_MD_CTX, FreeContext> context(EVP_MD_CTX_new());
  std::size_t length = 0;
  if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1)
    return std::nullopt;
  std::string der(length, '\0');
  if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(der.data()), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
    return std::nullopt;
  // OpenSSL signs in DER; WebCrypto verifies r and s side by side, each at its full width.
  const auto* from = reinterpret_cast<const unsigned char*>(der.data());
  const std::unique_ptr<ECDSA_SIG, FreeSignature> signature(
      d2i_ECDSA_SIG(nullptr, &from, static_cast<long>(length)));
  if (!signature) return std::nullopt;
  std::string raw(2 * kCoordinateBytes, '\0');
  auto* to = reinterpret_cast<unsigned char*>(raw.data());
  if (BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), to, kCoordinateBytes) != kCoordinateBytes ||
      BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), to + kCoordinateBytes, kCoordinateBytes) !=
          kCoordinateBytes)
    return std::nullopt;
  return raw;
}

bool ServerIdentity::isNonce(std::string_view nonce) {
  return nonce.size() >= 16 && nonce.size() <= 128 && std::all_of(nonce.begin(), nonce.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_';
         });
}

WebResponse ServerIdentity::answer(std::string_view nonce) const {
  if (!isNonce(nonce)) return WebResponse{400, R"({"error":"nonce"})", 0, {}};
  const auto signature = sign(std::string(kLabel) + std::string(nonce));
  if (!signature) return WebResponse{503, R"({"error":"identity"})", 0, {}};
  const nlohmann::json body{{"spki", base64(publicKey_)}, {"signature", base64(*signature)}};
  return WebResponse{200, body.dump(), 0, {}};
}

std::string ServerIdentity::base64(std::string_view bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

}  // namespace kelvara::web
