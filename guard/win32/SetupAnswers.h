#pragma once

#include <string>

namespace kelvara::guard {

// What the installation is told on standard input: the parent's password on the first line, the
// daily budget in minutes on the second; either may be empty.
struct SetupAnswers {
  enum class Password {
    Set,      // a new password (and budget) goes into the ledger
    Keep,     // none given: the ledger's stays (an upgrade, a repair)
    Refuse,   // none given and none held: never the store's, which every user can read
    Invalid,  // not 1 to 8 digits, or the budget not 1 to 999 minutes
  };

  std::string password;
  std::string minutes;

  // Lines end with "\n" or "\r\n"; what follows the second line is ignored.
  static SetupAnswers parse(const std::string& text);

  // ledgerHoldsPassword: the guard's ledger has a verifier of its own.
  Password choose(bool ledgerHoldsPassword) const;

  // The password's digits leave memory.
  void forget();
};

}  // namespace kelvara::guard
