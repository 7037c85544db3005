#pragma once

#include <iosfwd>
#include <string>

namespace kelvara {
class PasswordHash;
namespace platform {
class Calendar;
class Crypto;
}  // namespace platform

namespace guard {

class GuardLedger;
class GuardStore;

// The parent's password and daily budget as the installation asks for them, written while no
// guard runs: the ledger gets the password's hash and a new token, the store that token. The day
// goes on: nothing gives back time already used, a lower budget takes away what is above it.
class ParentPasswordSetter {
 public:
  enum class Outcome { Set, InvalidPassword, InvalidBudget, LedgerNotWritten, StoreNotWritten };

  ParentPasswordSetter(GuardStore& store, GuardLedger& ledger, const PasswordHash& passwordHash,
                       const platform::Crypto& crypto, const platform::Calendar& calendar, std::ostream& log);

  // password: 1 to 8 digits, as the window takes them; budgetMinutes: 1 to 999, at most three digits.
  Outcome set(const std::string& password, const std::string& budgetMinutes);

  static bool isBudgetMinutes(const std::string& text);

 private:
  GuardStore& store_;
  GuardLedger& ledger_;
  const PasswordHash& passwordHash_;
  const platform::Crypto& crypto_;
  const platform::Calendar& calendar_;
  std::ostream& log_;
};

}  // namespace guard
}  // namespace kelvara
