#pragma once

#include "parent/PageCertificate.h"
#include "parent/PairingAddress.h"

#include <cstdio>
#include <iosfwd>
#include <string>

namespace kelvara::parent {

// Asks for the parent password and pairs a phone named name; prints the address with the new
// token and the page's key fingerprint as a QR code for the phone to scan (colours when out is a
// terminal), and as text below it, then the certificate's fingerprint for the parent to compare
// with the phone's browser. The token is shown there once and nowhere else. Exit statuses: 0
// paired, 1 no guard answers, 2 the guard took no more pairings (or no password came), 3 a wrong
// password or one too soon after it.
int pairPhone(const std::string& name, const PairingAddress& address, const PageCertificate& certificate,
              bool colours, std::FILE* in, std::FILE* prompts, std::ostream& out, std::ostream& err);

// Asks for the parent password and prints the pairings, one a line: id, name, day paired.
int printPairings(std::FILE* in, std::FILE* prompts, std::ostream& out, std::ostream& err);

// Asks for the parent password and ends the pairing id: 2 when no pairing has it.
int revokePairing(const std::string& id, std::FILE* in, std::FILE* prompts, std::ostream& out,
                  std::ostream& err);

}  // namespace kelvara::parent
