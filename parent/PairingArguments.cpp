/*
 * Turns the command's words into one of three actions, starting from the defaults of
 * PairingArguments. --list and --revoke count only as the first word and settle the whole line;
 * otherwise the words describe a pairing, whose options and name may come in any order, once each.
 * Parsing ends at the first bad word, so a half-filled result never gets out.
 */
#include "parent/PairingArguments.h"

#include "parent/NumberArgument.h"
#include "parent/PairingAddress.h"

#include <algorithm>
#include <cctype>

namespace kelvara::parent {

// Space (0x20) to tilde (0x7e) is accepted; a byte above 0x7f fails whether char is signed
// (negative, below 0x20) or unsigned.
bool PairingArguments::isName(std::string_view text) {
  return !text.empty() && text.size() <= 40 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

bool PairingArguments::isId(std::string_view text) {
  return text.size() == 8 && std::all_of(text.begin(), text.end(),
                                         [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

std::optional<PairingArguments> PairingArguments::parse(const std::vector<std::string_view>& words,
                                                        std::string& reason) {
  // The caller's string may hold older text, which would otherwise pass for the reason of a
  // refusal that sets none.
  reason.clear();
  PairingArguments arguments;
  if (!words.empty() && words[0] == "--list") {
    if (words.size() != 1) return std::nullopt;
    arguments.action = Action::List;
    return arguments;
  }
  if (!words.empty() && words[0] == "--revoke") {
    if (words.size() != 2) return std::nullopt;
    if (!isId(words[1])) {
      reason = "ID must be the 8 hexadecimal digits that `kelvara pair --list` shows, not '" +
               std::string(words[1]) + "'";
      return std::nullopt;
    }
    arguments.action = Action::Revoke;
    arguments.id = std::string(words[1]);
    // isId takes both cases, so AB12CD34 is stored as ab12cd34.
    std::transform(arguments.id.begin(), arguments.id.end(), arguments.id.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return arguments;
  }
  bool named = false;
  bool hosted = false;
  bool ported = false;
  bool certified = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word == "--certificate") {
      // The test for a missing value must come first, since words[i + 1] is read after it. An
      // empty value is refused because an empty certificate field means that none was given.
      if (i + 1 == words.size() || certified || words[i + 1].empty()) return std::nullopt;
      certified = true;
      arguments.certificate = std::string(words[++i]);
    } else if (word == "--address" || word == "--port") {
      if (i + 1 == words.size()) return std::nullopt;
      const std::string_view value = words[++i];
      if (word == "--address") {
        const auto host = PairingAddress::givenHost(value);
        // reason is set only when the value itself is bad; a second --address with a good host
        // gets the usage alone. --port below works the same way.
        if (hosted || !host) {
          if (!host)
            reason = "HOST must be an IPv4 or IPv6 address or a host name, not '" + std::string(value) + "'";
          return std::nullopt;
        }
        hosted = true;
        arguments.host = *host;
      } else {
        const auto port = numberArgument(value, 1, 65535);
        if (ported || !port) {
          if (!port) reason = "PORT must be a number from 1 to 65535";
          return std::nullopt;
        }
        ported = true;
        arguments.port = *port;
      }
    } else if (word.size() > 1 && word[0] == '-') {
      // An option this command does not know; a name never starts with a dash.
      return std::nullopt;
    } else {
      // An empty word gets this far too, and isName then refuses it with a reason.
      if (named) return std::nullopt;
      if (!isName(word)) {
        reason = "NAME must be 1 to 40 printable ASCII characters";
        return std::nullopt;
      }
      named = true;
      arguments.name = std::string(word);
    }
  }
  // Only a pairing gets the default port; List and Revoke returned above with port still 0.
  if (!ported) arguments.port = PairingAddress::kDefaultPort;
  return arguments;
}

}  // namespace kelvara::parent
