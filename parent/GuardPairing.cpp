/*
 * Pairs phones with the guard, lists the pairings and ends one. Each command first checks that the
 * guard is there, then asks for the password, makes one call and unpacks the reply before
 * releasing it. Pairing also turns the returned token into an address, drawn as a QR code, and
 * prints the certificate's fingerprint for comparison. It uses GuardClient itself, because these
 * calls are not among GuardLink's methods.
 */
#include "parent/GuardPairing.h"

#include "parent/GuardClient.h"
#include "parent/PasswordPrompt.h"
#include "parent/TerminalQrCode.h"

#include <algorithm>
#include <cctype>
#include <ostream>
#include <vector>

namespace kelvara::parent {

namespace {

// Holds its own copies, since the strings read from a reply end with it.
struct Pairing {
  std::string id;
  std::string name;
  std::string day;
};

// Takes upper and lower case alike. The cast is needed because isxdigit is undefined for the
// negative values that a plain char may have.
bool hexDigits(std::string_view text, std::size_t count) {
  return text.size() == count && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c));
         });
}

// pair$<8 hex>$<64 hex>: anything else would make an address the phone page cannot read.
bool isToken(std::string_view token) {
  // A token shorter than the prefix is no problem: substr then gives a shorter text, which is not
  // equal.
  constexpr std::string_view kPrefix = "pair$";
  if (token.substr(0, kPrefix.size()) != kPrefix) return false;
  token.remove_prefix(kPrefix.size());
  // The length is compared first, so that token[8] and the later substr are within the text: 8
  // digits, the '$' and 64 digits are 73 characters, 78 with the prefix.
  return token.size() == 8 + 1 + 64 && token[8] == '$' && hexDigits(token.substr(0, 8), 8) &&
         hexDigits(token.substr(9), 64);
}

// Reads an array of three strings each. On false, pairings may already hold some rows, so the
// caller must not use it.
bool readPairings(sd_bus_message* reply, std::vector<Pairing>& pairings) {
  if (sd_bus_message_enter_container(reply, SD_BUS_TYPE_ARRAY, "(sss)") < 0) return false;
  for (;;) {
    const char* id = nullptr;
    const char* name = nullptr;
    const char* day = nullptr;
    const int result = sd_bus_message_read(reply, "(sss)", &id, &name, &day);
    if (result < 0) return false;
    // Zero is the end of the array, not an error.
    if (result == 0) break;
    pairings.push_back({id, name, day});
  }
  return sd_bus_message_exit_container(reply) >= 0;
}

}  // namespace

// Order matters: the code's size is tried before the guard is asked, because the Pair call makes a
// pairing at once. The trial token of zeros has the length of a real one, 78 characters, so an
// address that fits with it is as long as the final one.
int pairPhone(const std::string& name, const PairingAddress& address, const PageCertificate& certificate,
              bool colours, std::FILE* in, std::FILE* prompts, std::ostream& out, std::ostream& err) {
  const std::string key = certificate.publicKeyFingerprint();
  // Known before the guard makes a pairing that nobody could scan: a token's length is fixed.
  if (TerminalQrCode(address.withToken("pair$" + std::string(8 + 1 + 64, '0'), key)).empty()) {
    err << "kelvara: the address is too long for a QR code; give a shorter one with --address\n";
    return 2;
  }
  GuardClient guard(err);
  if (!guard.present()) return 1;
  const auto password = askParentPassword(in, prompts, err);
  if (!password) return 2;
  sd_bus_message* reply = guard.call("Pair", "ss", password->c_str(), name.c_str());
  if (reply == nullptr)
    return guard.failed("ten phones are paired already: end one with `kelvara pair --revoke ID`");
  const char* token = nullptr;
  // The checks run from left to right: isToken sees the pointer only when the read succeeded and
  // gave a string.
  const bool read = sd_bus_message_read(reply, "s", &token) >= 0 && token != nullptr && isToken(token);
  // The reply's string goes with the reply.
  const std::string text = read ? address.withToken(token, key) : "";
  sd_bus_message_unref(reply);
  if (!read) {
    err << "kelvara: the guard's answer does not read\n";
    return 1;
  }
  const TerminalQrCode code(text);
  out << "Scan this with the phone '" << name << "' to pair it (shown this once):\n\n"
      << code.draw(colours) << "\n"
      << text << "\n\n";
  // Two lines of 16 bytes, as wide as a terminal; browsers show the same digits, some with spaces.
  const std::string digits = PageCertificate::colonHex(certificate.certificateSha256());
  // The fingerprint's 32 bytes in hex with colons are 95 characters. The first row takes
  // characters 0 to 46, 16 bytes without a colon at the end; the colon at 47 is dropped and the
  // second row starts at 48.
  out << "The page's certificate, SHA-256 fingerprint (the phone's browser shows it in the\n"
      << "certificate's details; the page also checks it from the code):\n"
      << "  " << digits.substr(0, 16 * 3 - 1) << "\n"
      << "  " << digits.substr(16 * 3) << "\n";
  return 0;
}

// Prints one line for each pairing, with its id first: that is what revokePairing takes.
int printPairings(std::FILE* in, std::FILE* prompts, std::ostream& out, std::ostream& err) {
  GuardClient guard(err);
  if (!guard.present()) return 1;
  const auto password = askParentPassword(in, prompts, err);
  if (!password) return 2;
  sd_bus_message* reply = guard.call("Pairings", "s", password->c_str());
  if (reply == nullptr) return guard.failed("it lists no pairings");
  std::vector<Pairing> pairings;
  const bool read = readPairings(reply, pairings);
  sd_bus_message_unref(reply);
  if (!read) {
    err << "kelvara: the guard's answer does not read\n";
    return 1;
  }
  // Having no pairings is an answer like any other and gives 0.
  if (pairings.empty()) {
    out << "no phone is paired\n";
    return 0;
  }
  // The longest name sets the column: beside a name of 7 bytes, one of 3 is filled up with 4
  // spaces.
  std::size_t width = 0;
  for (const auto& pairing : pairings)
    width = std::max(width, pairing.name.size());
  for (const auto& pairing : pairings) {
    std::string name = pairing.name;
    name.resize(width, ' ');
    out << pairing.id << "  " << name << "  paired " << pairing.day << "\n";
  }
  return 0;
}

// The id goes to the guard as typed; one that it finds Invalid comes back as a refusal, with the
// reason built below.
int revokePairing(const std::string& id, std::FILE* in, std::FILE* prompts, std::ostream& out,
                  std::ostream& err) {
  GuardClient guard(err);
  if (!guard.present()) return 1;
  const auto password = askParentPassword(in, prompts, err);
  if (!password) return 2;
  sd_bus_message* reply = guard.call("Unpair", "ss", password->c_str(), id.c_str());
  if (reply == nullptr) {
    const std::string reason = "no phone is paired with the id " + id;
    return guard.failed(reason.c_str());
  }
  // The reply holds nothing that is read here: that it came at all means the guard ended the
  // pairing.
  sd_bus_message_unref(reply);
  out << "pairing " << id << " ended: its phone no longer acts for the parent\n";
  return 0;
}

}  // namespace kelvara::parent
