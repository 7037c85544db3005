#include "web/StatusLines.h"

#include <gtest/gtest.h>

namespace kelvara::web {
namespace {

TEST(StatusLinesTest, ReadsTheGuardsStatusText) {
  const StatusLines status(
      "today: 2026-12-17\nbudget: 120:00\nexempt accounts: none\nrequest: open, from bob at 14:03\n"
      "a line of a newer guard\nrestorations (latest first):\n  13:00 store deleted\n  14:00 count raised (3 "
      "times)\n"
      "after: it\n");
  EXPECT_EQ(status.value("today"), "2026-12-17");
  EXPECT_EQ(status.value("request"), "open, from bob at 14:03");
  EXPECT_EQ(status.value("no such"), "");
  EXPECT_EQ(status.value("after"), "it");
  EXPECT_TRUE(status.exemptAccounts().empty());
  EXPECT_EQ(status.restorations(),
            (std::vector<std::string>{"13:00 store deleted", "14:00 count raised (3 times)"}));

  const StatusLines none("restorations (latest first): none\nexempt accounts: alice (uid 1000)\n");
  EXPECT_TRUE(none.restorations().empty());
  EXPECT_EQ(none.exemptAccounts(), (std::vector<std::string>{"alice (uid 1000)"}));
}

}  // namespace
}  // namespace kelvara::web
