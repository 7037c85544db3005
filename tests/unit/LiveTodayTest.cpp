#include "web/LiveToday.h"

#include <gtest/gtest.h>

#include <thread>

namespace kelvara::web {
namespace {

TEST(LiveTodayTest, EveryStreamGetsEachNewDayOnce) {
  LiveToday live;
  std::string shown;
  EXPECT_EQ(live.next(0, std::chrono::milliseconds(0), shown), 0u);
  live.publish("a");
  const auto first = live.next(0, std::chrono::milliseconds(0), shown);
  EXPECT_EQ(shown, "a");
  // The same day again is no news.
  live.publish("a");
  EXPECT_EQ(live.next(first, std::chrono::milliseconds(0), shown), first);
  live.publish("b");
  EXPECT_NE(live.next(first, std::chrono::milliseconds(0), shown), first);
  EXPECT_EQ(shown, "b");
}

// Nobody listening, the loop asks the guard nothing; the first stream after that gets no day kept
// from before it, only the next one asked for.
TEST(LiveTodayTest, AStreamAfterNoneGetsNothingOld) {
  LiveToday live;
  std::string shown;
  EXPECT_FALSE(live.listened());
  live.publish("an hour ago");
  live.join();
  EXPECT_TRUE(live.listened());
  live.next(0, std::chrono::milliseconds(0), shown);
  EXPECT_EQ(shown, "");
  live.publish("now");
  live.join();  // a second stream beside it: the day stands
  live.next(0, std::chrono::milliseconds(0), shown);
  EXPECT_EQ(shown, "now");
  live.leave();
  live.leave();
  EXPECT_FALSE(live.listened());
}

TEST(LiveTodayTest, AWaitingStreamWakesForNewsAndAtTheClose) {
  LiveToday live;
  std::string shown;
  std::thread teller([&live] {
    live.publish("news");
    live.close();
  });
  while (shown != "news")
    live.next(0, std::chrono::seconds(30), shown);
  teller.join();
  EXPECT_TRUE(live.closed());
  live.next(live.next(0, std::chrono::milliseconds(0), shown), std::chrono::seconds(30), shown);
}

}  // namespace
}  // namespace kelvara::web
