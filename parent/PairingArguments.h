#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvara::parent {

// What `kelvara pair` was asked, its words checked before the guard or a password is.
struct PairingArguments {
  enum class Action { Pair, List, Revoke };

  Action action = Action::Pair;
  // Pair: the phone's name, as the guard takes it: 1 to 40 printable ASCII characters.
  std::string name = "phone";
  // Pair: the host given with --address, as the address holds it; empty for the machine's own.
  std::string host;
  unsigned port = 0;
  // Pair: the phone page's certificate given with --certificate; empty for the installation's.
  std::string certificate;
  // Revoke: the pairing's id, 8 hexadecimal digits, in lower case as the guard gives it.
  std::string id;

  // Nothing, with the reason in reason (empty when only the usage says it), for bad words.
  static std::optional<PairingArguments> parse(const std::vector<std::string_view>& words,
                                               std::string& reason);
  static bool isName(std::string_view text);
  static bool isId(std::string_view text);
};

}  // namespace kelvara::parent
