#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kelvara::parent {

// The phone page's certificate as `kelvara pair` hands it to the phone: the SHA-256 of its public
// key (the DER SubjectPublicKeyInfo) goes in the QR code's fragment for the page to check the
// server against, and the SHA-256 of the whole certificate is printed for the parent to compare
// with what the phone's browser shows. The certificate is public; its key stays root's.
class PageCertificate {
 public:
  using Digest = std::array<unsigned char, 32>;

  // The first certificate of a PEM text; nothing, with the reason in problem, for one that does
  // not read or holds no P-256 key (the only kind the page checks a signature of).
  static std::optional<PageCertificate> fromPem(std::string_view pem, std::string& problem);
  // That of a file.
  static std::optional<PageCertificate> fromFile(const std::string& path, std::string& problem);

  const Digest& publicKeySha256() const { return publicKey_; }
  const Digest& certificateSha256() const { return certificate_; }
  // The public key's digest as the address's fragment carries it: base64url, no padding.
  std::string publicKeyFingerprint() const;
  // A digest as certificate viewers show it: upper-case hexadecimal pairs joined by colons.
  static std::string colonHex(const Digest& digest);

 private:
  Digest publicKey_{};
  Digest certificate_{};
};

}  // namespace kelvara::parent
