#include "web/PeerHost.h"

#include <gtest/gtest.h>

namespace kelvara::web {
namespace {

TEST(PeerHostTest, TheLoopbacksAddressesAreOneMachine) {
  const struct {
    const char* address;
    const char* host;
  } cases[] = {
      {"127.0.0.1", PeerHost::kLoopback},
      {"127.255.3.9", PeerHost::kLoopback},
      {"::1", PeerHost::kLoopback},
      {"::ffff:127.4.5.6", PeerHost::kLoopback},
      {"192.168.1.20", "192.168.1.20"},
      {"::ffff:192.168.1.20", "::ffff:192.168.1.20"},
      {"fe80::1", "fe80::1"},
      {"12.7.0.1", "12.7.0.1"},
  };
  for (const auto& testCase : cases)
    EXPECT_EQ(PeerHost::of(testCase.address), testCase.host) << testCase.address;
}

}  // namespace
}  // namespace kelvara::web
