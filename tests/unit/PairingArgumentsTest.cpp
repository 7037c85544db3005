/*
 * Checks how the words after `kelvara pair` become an action with its values, or a refusal with a
 * reason. Tables of word lists run through PairingArguments::parse: one of accepted lists, one for
 * the certificate option and one of refused lists. A bad value is named in the reason, while words
 * that do not fit the usage leave the reason empty. The tests therefore look at the returned
 * optional and at the reason together.
 */
#include "parent/PairingArguments.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvara::parent {
namespace {

using Action = PairingArguments::Action;

struct Taken {
  // Views of string literals, so nothing has to keep the text alive.
  std::vector<std::string_view> words;
  Action action;
  std::string name;
  std::string host;
  // Compared for Action::Pair alone; the 0 in the List and Revoke rows is not checked.
  unsigned port;
  std::string id;
};

TEST(PairingArgumentsTest, TakesANameAnAddressAPortOrAListOrAnId) {
  // Defaults fill what the words leave out: the name phone, port 8443 and an empty host. A lone -
  // is a name, though -x is refused. Options may stand before or after the name, and an ID typed
  // as 0A1B2C3D comes back in lower case.
  const std::vector<Taken> cases{
      {{}, Action::Pair, "phone", "", 8443, ""},
      {{"Anna's phone"}, Action::Pair, "Anna's phone", "", 8443, ""},
      {{"x"}, Action::Pair, "x", "", 8443, ""},
      {{"-"}, Action::Pair, "-", "", 8443, ""},
      {{std::string_view("~!\"#$%&'()*+,./:;<=>?@[\\]^_`{|}")},
       Action::Pair,
       "~!\"#$%&'()*+,./:;<=>?@[\\]^_`{|}",
       "",
       8443,
       ""},
      {{"0123456789012345678901234567890123456789"},
       Action::Pair,
       "0123456789012345678901234567890123456789",
       "",
       8443,
       ""},
      {{"tablet", "--address", "10.0.0.5"}, Action::Pair, "tablet", "10.0.0.5", 8443, ""},
      {{"--address", "fe80::1", "tablet"}, Action::Pair, "tablet", "[fe80::1]", 8443, ""},
      {{"--port", "443"}, Action::Pair, "phone", "", 443, ""},
      {{"--port", "1", "--address", "study-pc.local", "p"}, Action::Pair, "p", "study-pc.local", 1, ""},
      {{"--port", "65535"}, Action::Pair, "phone", "", 65535, ""},
      {{"--list"}, Action::List, "phone", "", 0, ""},
      {{"--revoke", "0a1b2c3d"}, Action::Revoke, "phone", "", 0, "0a1b2c3d"},
      {{"--revoke", "0A1B2C3D"}, Action::Revoke, "phone", "", 0, "0a1b2c3d"},
  };
  for (const auto& taken : cases) {
    // Filled beforehand, so that a parse which succeeds has to clear it.
    std::string reason = "stale";
    const auto arguments = PairingArguments::parse(taken.words, reason);
    ASSERT_TRUE(arguments.has_value()) << testing::PrintToString(taken.words) << ": " << reason;
    EXPECT_EQ(reason, "");
    EXPECT_EQ(arguments->action, taken.action) << testing::PrintToString(taken.words);
    EXPECT_EQ(arguments->name, taken.name) << testing::PrintToString(taken.words);
    EXPECT_EQ(arguments->host, taken.host) << testing::PrintToString(taken.words);
    if (taken.action == Action::Pair) {
      EXPECT_EQ(arguments->port, taken.port) << testing::PrintToString(taken.words);
    }
    EXPECT_EQ(arguments->id, taken.id) << testing::PrintToString(taken.words);
  }
}

TEST(PairingArgumentsTest, TakesThePagesCertificateFromAFileGiven) {
  // The word after --certificate is taken as it stands, so even "--odd name.pem" is a file name
  // and not an unknown option.
  const std::vector<std::pair<std::vector<std::string_view>, std::string>> cases{
      {{}, ""},
      {{"--certificate", "/tmp/cert.pem"}, "/tmp/cert.pem"},
      {{"tablet", "--certificate", "cert.pem", "--port", "9443"}, "cert.pem"},
      {{"--certificate", "--odd name.pem"}, "--odd name.pem"},
  };
  for (const auto& [words, certificate] : cases) {
    std::string reason;
    const auto arguments = PairingArguments::parse(words, reason);
    ASSERT_TRUE(arguments.has_value()) << testing::PrintToString(words) << ": " << reason;
    EXPECT_EQ(arguments->certificate, certificate) << testing::PrintToString(words);
  }
}

struct Refused {
  std::vector<std::string_view> words;
  const char* reason;  // a part of it; "" for the usage alone
};

TEST(PairingArgumentsTest, RefusesEverythingElseSayingWhy) {
  // The first name is empty and the second has 41 characters, one too many. The name with a NUL is
  // given its length of 4, as a view made from the literal alone would stop after 3. "-1" after
  // --port is read as its value, so the reason speaks of PORT.
  const std::vector<Refused> cases{
      {{""}, "NAME must be 1 to 40 printable ASCII characters"},
      {{"01234567890123456789012345678901234567890"}, "NAME must be"},
      {{"t\u00e9l\u00e9phone"}, "NAME must be"},
      {{"tab\there"}, "NAME must be"},
      {{"line\nbreak"}, "NAME must be"},
      {{std::string_view("nul\0", 4)}, "NAME must be"},
      {{"\x7f"}, "NAME must be"},
      {{"a", "b"}, ""},
      {{"--name", "a"}, ""},
      {{"-x"}, ""},
      {{"--address"}, ""},
      {{"--address", "bad host"}, "HOST must be"},
      {{"--address", "192.168.1.300"}, "HOST must be"},
      {{"--address", "10.0.0.1", "--address", "10.0.0.2"}, ""},
      {{"--port"}, ""},
      {{"--port", "0"}, "PORT must be a number from 1 to 65535"},
      {{"--port", "65536"}, "PORT must be"},
      {{"--port", "x"}, "PORT must be"},
      {{"--port", "-1"}, "PORT must be"},
      {{"--port", "80", "--port", "81"}, ""},
      {{"--certificate"}, ""},
      {{"--certificate", ""}, ""},
      {{"--certificate", "a.pem", "--certificate", "b.pem"}, ""},
      {{"--list", "now"}, ""},
      {{"phone", "--list"}, ""},
      {{"--revoke"}, ""},
      {{"--revoke", "0a1b2c3"}, "ID must be the 8 hexadecimal digits"},
      {{"--revoke", "0a1b2c3d4"}, "ID must be"},
      {{"--revoke", "0a1b2c3g"}, "ID must be"},
      {{"--revoke", "0a1b2c3d", "0a1b2c3d"}, ""},
      {{"--list", "--revoke", "0a1b2c3d"}, ""},
  };
  for (const auto& [words, reason] : cases) {
    std::string said;
    EXPECT_FALSE(PairingArguments::parse(words, said).has_value()) << testing::PrintToString(words);
    // The empty reason is compared in full, since a search for "" succeeds in any text and would
    // prove nothing.
    if (*reason == '\0') {
      EXPECT_EQ(said, "") << testing::PrintToString(words);
    } else {
      EXPECT_NE(said.find(reason), std::string::npos) << testing::PrintToString(words) << ": " << said;
    }
  }
}

}  // namespace
}  // namespace kelvara::parent
