#pragma once

#include "platform/Crypto.h"

#include <string>
#include <string_view>

namespace kelvara {

// Where a guard keeps the parent password, the store's Code holds only a token that names the
// guard's verifier in root's ledger: nothing that any user can read checks a password offline.
// A typed password is then checked by asking the guard.
namespace guard_code {

inline constexpr std::string_view kPrefix = "guard$";

inline bool isGuardCode(std::string_view code) {
  return code.substr(0, kPrefix.size()) == kPrefix;
}

// A new token, each time the guard takes a new verifier.
inline std::string newGuardCode(const platform::Crypto& crypto) {
  return std::string(kPrefix) + platform::hexText(crypto.randomBytes(16));
}

}  // namespace guard_code
}  // namespace kelvara
