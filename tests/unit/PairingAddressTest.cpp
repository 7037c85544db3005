/*
 * Checks how the host of a pairing link is found and how the link is put together. A host is
 * either typed, and then passed through givenHost, or taken from the network interfaces, where
 * firstIpv4 walks a linked ifaddrs list and machineHost asks the real machine. Interfaces builds
 * such lists by hand, so that the choice can be tested whatever network the machine has. The last
 * test joins host, port, token and key fingerprint into the URL.
 */
#include "parent/PairingAddress.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::parent {
namespace {

struct Given {
  const char* text;
  std::optional<std::string> host;
};

TEST(PairingAddressTest, TakesAnAddressOrANameAsGiven) {
  // An IPv6 address comes back in brackets whether or not it was typed with them, as a URL needs
  // it; brackets around a name or an IPv4 address are refused. Digits and dots that make no full
  // IPv4 address, such as 192.168.1, do not pass as a name either.
  const std::vector<Given> cases{
      {"192.168.1.20", "192.168.1.20"},
      {"10.0.0.1", "10.0.0.1"},
      {"fe80::1", "[fe80::1]"},
      {"[fe80::1]", "[fe80::1]"},
      {"2001:db8::a:b", "[2001:db8::a:b]"},
      {"::ffff:192.168.1.2", "[::ffff:192.168.1.2]"},
      {"study-pc", "study-pc"},
      {"study-pc.home.arpa", "study-pc.home.arpa"},
      {"Study-PC.local", "Study-PC.local"},
      {"a", "a"},
      {"", std::nullopt},
      {"[]", std::nullopt},
      {"[study-pc]", std::nullopt},
      {"[192.168.1.20]", std::nullopt},
      {"fe80::1]", std::nullopt},
      {"[fe80::1", std::nullopt},
      {"192.168.1.256", std::nullopt},
      {"192.168.1", std::nullopt},
      {"192.168.1.20:8443", std::nullopt},
      {"https://study-pc", std::nullopt},
      {"study pc", std::nullopt},
      {"study_pc", std::nullopt},
      {"-study", std::nullopt},
      {"study-", std::nullopt},
      {"study..pc", std::nullopt},
      {"study.", std::nullopt},
      {".study", std::nullopt},
      {"study/pair#x", std::nullopt},
      {"st\u00e4dy", std::nullopt},
  };
  for (const auto& [text, host] : cases)
    EXPECT_EQ(PairingAddress::givenHost(text), host) << '"' << text << '"';
  const std::string label(63, 'a');
  // Three labels of 63, three dots and a last label of 61 make 189 + 3 + 61 = 253.
  const std::string longest = label + "." + label + "." + label + "." + std::string(61, 'b');
  EXPECT_EQ(PairingAddress::givenHost(longest), longest);  // 253 in all
  // The last label grows to 62, still within 63, so it is the total of 254 that is refused.
  EXPECT_EQ(PairingAddress::givenHost(longest + "b"), std::nullopt);
  // Here the total is short, and the single label, one over 63, is what fails.
  EXPECT_EQ(PairingAddress::givenHost(std::string(64, 'a')), std::nullopt);
}

// A list as getifaddrs makes it: linked entries with their own socket addresses.
class Interfaces {
 public:
  // A null address leaves ifa_addr null, as getifaddrs may do. The name is kept as a pointer, so
  // its text has to outlive the list.
  void add(const char* name, unsigned flags, const char* address) {
    sockaddr_storage& storage = addresses_.emplace_back();
    sockaddr* socket = nullptr;
    if (address != nullptr) {
      if (::inet_pton(AF_INET, address, &reinterpret_cast<sockaddr_in&>(storage).sin_addr) == 1) {
        storage.ss_family = AF_INET;
      } else {
        ASSERT_EQ(::inet_pton(AF_INET6, address, &reinterpret_cast<sockaddr_in6&>(storage).sin6_addr), 1)
            << address;
        storage.ss_family = AF_INET6;
      }
      socket = reinterpret_cast<sockaddr*>(&storage);
    }
    // The new entry starts zeroed, so its ifa_next is null and it ends the list until the next
    // call links it onward.
    ifaddrs& entry = entries_.emplace_back();
    entry.ifa_name = const_cast<char*>(name);
    entry.ifa_flags = flags;
    entry.ifa_addr = socket;
    if (entries_.size() > 1) entries_[entries_.size() - 2].ifa_next = &entry;
  }
  const ifaddrs* first() const { return entries_.empty() ? nullptr : &entries_.front(); }

 private:
  // Deques keep their elements where they are as they grow.
  std::deque<ifaddrs> entries_;
  // ifa_addr points in here and ifa_next into entries_, so a copy of the object would still point
  // into the first one.
  std::deque<sockaddr_storage> addresses_;
};

struct Machine {
  const char* what;
  std::vector<std::tuple<const char*, unsigned, const char*>> interfaces;
  std::optional<std::string> host;
};

TEST(PairingAddressTest, ChoosesTheFirstIpv4AddressThatIsUpAndNoLoopback) {
  constexpr unsigned kUp = IFF_UP | IFF_RUNNING;
  const std::vector<Machine> cases{
      {"a wired machine",
       {{"lo", kUp | IFF_LOOPBACK, "127.0.0.1"}, {"eth0", kUp, "192.168.1.20"}, {"eth0", kUp, "fe80::1"}},
       "192.168.1.20"},
      {"the list's order, not the address's",
       {{"wlan0", kUp, "192.168.178.5"}, {"eth0", kUp, "10.0.0.2"}},
       "192.168.178.5"},
      {"IPv6 before IPv4", {{"eth0", kUp, "2001:db8::5"}, {"eth0", kUp, "10.1.2.3"}}, "10.1.2.3"},
      {"an interface that is down",
       {{"eth0", IFF_RUNNING, "192.168.1.20"}, {"wlan0", kUp, "192.168.1.21"}},
       "192.168.1.21"},
      {"an entry without an address", {{"ppp0", kUp, nullptr}, {"eth0", kUp, "172.16.0.9"}}, "172.16.0.9"},
      {"a loopback address on an interface not marked so",
       {{"dummy0", kUp, "127.0.1.1"}, {"eth0", kUp, "192.168.0.7"}},
       "192.168.0.7"},
      {"only the loopback",
       {{"lo", kUp | IFF_LOOPBACK, "127.0.0.1"}, {"lo", kUp | IFF_LOOPBACK, "::1"}},
       std::nullopt},
      {"only IPv6", {{"eth0", kUp, "fe80::1"}}, std::nullopt},
      {"no interface", {}, std::nullopt},
  };
  for (const auto& [what, interfaces, host] : cases) {
    Interfaces list;
    for (const auto& [name, flags, address] : interfaces)
      list.add(name, flags, address);
    EXPECT_EQ(PairingAddress::firstIpv4(list.first()), host) << what;
  }
}

TEST(PairingAddressTest, FindsThisMachinesOwnAddressIfItHasOne) {
  const auto host = PairingAddress::machineHost();
  if (!host) GTEST_SKIP() << "this machine has no IPv4 address but its loopback";
  in_addr address{};
  ASSERT_EQ(::inet_pton(AF_INET, host->c_str(), &address), 1) << *host;
  EXPECT_NE(ntohl(address.s_addr) >> 24, 127u) << *host;
}

TEST(PairingAddressTest, PutsTheTokenAndTheKeysFingerprintInThePairingPagesFragment) {
  const std::string token = "pair$0a1b2c3d$" + std::string(64, 'e');
  // 5 + 38 makes the 43 characters of a SHA-256 in unpadded base64url; its - and _ have to reach
  // the link unescaped, as does the token's $.
  const std::string key = "AbC-_" + std::string(38, 'x');
  EXPECT_EQ(PairingAddress("192.168.1.20", PairingAddress::kDefaultPort).withToken(token, key),
            "https://192.168.1.20:8443/pair#" + token + "&fp=" + key);
  // The port is written out even where it is the default of https.
  EXPECT_EQ(PairingAddress("[fe80::1]", 443).withToken(token, key),
            "https://[fe80::1]:443/pair#" + token + "&fp=" + key);
  EXPECT_EQ(PairingAddress("study-pc.local", 9000).withToken(token, key),
            "https://study-pc.local:9000/pair#" + token + "&fp=" + key);
}

}  // namespace
}  // namespace kelvara::parent
