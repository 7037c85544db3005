#include "guard/linux/SenderAccounts.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvara::guard {
namespace {

TEST(SenderAccountsTest, KeepsUniqueNamesTheLatestUsedFirst) {
  SenderAccounts known(3);
  known.remember(":1.1", 1000);
  known.remember("org.kelvara.Guard", 0);
  EXPECT_FALSE(known.find("org.kelvara.Guard")) << "a well-known name may pass to another connection";
  known.remember(":1.2", 65534);
  known.remember(":1.3", 1001);
  EXPECT_EQ(known.find(":1.1"), 1000u) << "used now: the latest";
  known.remember(":1.4", 1002);
  EXPECT_EQ(known.size(), 3u);
  EXPECT_FALSE(known.find(":1.2")) << "the least lately used went";
  EXPECT_EQ(known.find(":1.1"), 1000u);
  EXPECT_EQ(known.find(":1.3"), 1001u);
  EXPECT_EQ(known.find(":1.4"), 1002u);
  known.forgetAll();
  EXPECT_FALSE(known.find(":1.1")) << "another bus: nothing known";
  EXPECT_EQ(known.size(), 0u);
}

}  // namespace
}  // namespace kelvara::guard
