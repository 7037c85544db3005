#include "web/ConnectionBook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace kelvara::web {
namespace {

using Id = ConnectionBook::Id;

std::string loopback(std::size_t number) {
  return "127." + std::to_string(1 + number / 62500 % 254) + "." + std::to_string(number / 250 % 250) + "." +
         std::to_string(number % 250 + 2);
}

bool opened(ConnectionBook& book, Id id, const std::string& address, std::int64_t nowMs,
            std::vector<Id>* closed = nullptr) {
  std::vector<Id> closeFirst;
  const bool room = book.open(id, address, nowMs, closeFirst);
  if (closed != nullptr) *closed = closeFirst;
  return room;
}

TEST(ConnectionBookTest, EachAddressHasItsBound) {
  ConnectionBook book;
  for (Id id = 1; id <= ConnectionBook::kMostPerAddress; ++id)
    ASSERT_TRUE(opened(book, id, "127.0.0.2", 0));
  EXPECT_FALSE(opened(book, 100, "127.0.0.2", 0));
  EXPECT_TRUE(opened(book, 101, "127.0.0.3", 0));
  book.close(1);
  EXPECT_TRUE(opened(book, 102, "127.0.0.2", 0));
  EXPECT_EQ(book.from("127.0.0.2"), ConnectionBook::kMostPerAddress);
}

// Each state's deadline over simulated time: (what is done at a moment) and then which moments
// it is due at.
TEST(ConnectionBookTest, EachWaitHasItsDeadline) {
  const struct {
    const char* name;
    std::function<void(ConnectionBook&)> steps;
    std::int64_t dueAtMs;  // -1: never
  } cases[] = {
      {"a new one's head, handshake and all", [](ConnectionBook&) {}, ConnectionBook::kHeadMs},
      {"its first bytes do not put it off", [](ConnectionBook& book) { book.heard(1, 4000); },
       ConnectionBook::kHeadMs},
      {"being served: no deadline", [](ConnectionBook& book) { book.serving(1); }, -1},
      {"its answer being sent",
       [](ConnectionBook& book) {
         book.serving(1);
         book.flushing(1, 1000);
       },
       1000 + ConnectionBook::kFlushMs},
      {"idle after its answer",
       [](ConnectionBook& book) {
         book.serving(1);
         book.waiting(1, 2000);
       },
       2000 + ConnectionBook::kIdleMs},
      {"idle, then the next request's first bytes",
       [](ConnectionBook& book) {
         book.serving(1);
         book.waiting(1, 2000);
         book.heard(1, 6000);
         book.heard(1, 6500);
       },
       2000 + ConnectionBook::kIdleMs},
      {"a paired phone's, idle",
       [](ConnectionBook& book) {
         book.serving(1);
         book.trust(1);
         book.waiting(1, 2000);
       },
       2000 + ConnectionBook::kTrustedIdleMs},
      {"a paired phone's next request's head",
       [](ConnectionBook& book) {
         book.serving(1);
         book.trust(1);
         book.waiting(1, 2000);
         book.heard(1, 10'000);
       },
       10'000 + ConnectionBook::kHeadMs},
      {"a stream: none",
       [](ConnectionBook& book) {
         book.serving(1);
         book.streaming(1);
       },
       -1},
      {"closing after its answer",
       [](ConnectionBook& book) {
         book.serving(1);
         book.closing(1, 3000);
       },
       3000 + ConnectionBook::kLingerMs},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    ConnectionBook book;
    ASSERT_TRUE(opened(book, 1, "10.0.0.2", 0));
    testCase.steps(book);
    for (std::int64_t at = 0; at <= 120'000; at += 500) {
      const bool due = !book.due(at).empty();
      EXPECT_EQ(due, testCase.dueAtMs >= 0 && at >= testCase.dueAtMs) << "at " << at;
    }
  }
}

TEST(ConnectionBookTest, AFullBookClosesTheStalestWaitingOneOfTheMostCrowdedMachine) {
  ConnectionBook book;
  // The phone on the home network, served and trusted, and a tablet idle.
  ASSERT_TRUE(opened(book, 1, "192.168.1.20", 0));
  book.serving(1);
  book.trust(1);
  book.waiting(1, 0);
  ASSERT_TRUE(opened(book, 2, "192.168.1.21", 0));
  // The rest from the loopback's addresses, each its own, each a little later.
  for (Id id = 3; id <= ConnectionBook::kMost; ++id)
    ASSERT_TRUE(opened(book, id, loopback(id), static_cast<std::int64_t>(id)));
  // One being served is never closed for room: the stalest waiting one goes, of the loopback.
  book.serving(3);
  std::vector<Id> closed;
  ASSERT_TRUE(opened(book, 1000, "192.168.1.22", 1000, &closed));
  EXPECT_EQ(closed, (std::vector<Id>{4}));
  // A thousand more from the loopback: each takes the place of the loopback's stalest; the
  // home network's keep theirs.
  for (Id id = 2000; id < 3000; ++id) {
    ASSERT_TRUE(opened(book, id, loopback(id), static_cast<std::int64_t>(id), &closed));
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_NE(closed.front(), 1u);
    EXPECT_NE(closed.front(), 2u);
    EXPECT_NE(closed.front(), 3u);
    EXPECT_NE(closed.front(), 1000u);
  }
  EXPECT_EQ(book.size(), ConnectionBook::kMost);
  EXPECT_TRUE(book.contains(1) && book.contains(2) && book.contains(3) && book.contains(1000));
}

// A phone on the loopback itself shares its machine with a flood: its new connection is the
// newest, and stays until as many newer ones as the book holds came after it.
TEST(ConnectionBookTest, ANewConnectionOfTheLoopbackStaysUntilTheBookTurnsOver) {
  ConnectionBook book;
  Id id = 1;
  for (; id <= ConnectionBook::kMost; ++id)
    ASSERT_TRUE(opened(book, id, loopback(id), static_cast<std::int64_t>(id)));
  const Id phone = id++;
  ASSERT_TRUE(opened(book, phone, "127.0.0.1", static_cast<std::int64_t>(phone)));
  for (std::size_t more = 0; more + 1 < ConnectionBook::kMost; ++more, ++id) {
    ASSERT_TRUE(opened(book, id, loopback(id), static_cast<std::int64_t>(id)));
    ASSERT_TRUE(book.contains(phone)) << more;
  }
  ASSERT_TRUE(opened(book, id, loopback(id), static_cast<std::int64_t>(id)));
  EXPECT_FALSE(book.contains(phone));
}

TEST(ConnectionBookTest, ABookOfPhonesAndRequestsRefusesANewOne) {
  ConnectionBook book;
  for (Id id = 1; id <= ConnectionBook::kMost; ++id) {
    ASSERT_TRUE(opened(book, id, loopback(id), 0));
    book.serving(id);
    if (id % 2 == 0) {
      book.trust(id);
      book.waiting(id, 0);
    }
  }
  std::vector<Id> closed;
  EXPECT_FALSE(opened(book, 5000, "10.0.0.9", 1, &closed));
  EXPECT_TRUE(closed.empty());
  EXPECT_EQ(book.size(), ConnectionBook::kMost);
}

}  // namespace
}  // namespace kelvara::web
