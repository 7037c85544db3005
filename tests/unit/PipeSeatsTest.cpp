#include "guard/PipeSeats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kelvara::guard {
namespace {

using Admission = PipeSeats::Admission;
constexpr PipeSeats::Client kChild{1001, false};
constexpr PipeSeats::Client kSibling{1002, false};
constexpr PipeSeats::Client kGuest{1003, false};
constexpr PipeSeats::Client kParent{1000, true};
constexpr PipeSeats::Client kSystem{18, true};

// Seats as the pipe has them: 24, the last 4 an administrator's, 8 for each account.
TEST(PipeSeatsTest, EachAccountHasAShareAndTheLastSeatsAreTheAdministrators) {
  struct Fill {
    PipeSeats::Client client;
    int times;
  };
  struct Case {
    const char* name;
    std::vector<Fill> held;  // admitted first, in this order
    PipeSeats::Client next;
    Admission expected;
  };
  const Case cases[] = {
      {"the first connection", {}, kChild, Admission::Admitted},
      {"an account's eighth", {{kChild, 7}}, kChild, Admission::Admitted},
      {"an account's ninth", {{kChild, 8}}, kChild, Admission::AccountFull},
      {"another account beside a full one", {{kChild, 8}}, kSibling, Admission::Admitted},
      {"a third standard account, two full", {{kChild, 8}, {kSibling, 8}}, kGuest, Admission::Admitted},
      {"standard accounts that hold all but the reserved seats",
       {{kChild, 8}, {kSibling, 8}, {kGuest, 4}},
       kGuest,
       Admission::SeatsFull},
      {"the parent, the standard accounts at their most",
       {{kChild, 8}, {kSibling, 8}, {kGuest, 4}},
       kParent,
       Admission::Admitted},
      {"the system, the parent in the reserved seats",
       {{kChild, 8}, {kSibling, 8}, {kGuest, 4}, {kParent, 3}},
       kSystem,
       Admission::Admitted},
      {"every seat held",
       {{kChild, 8}, {kSibling, 8}, {kGuest, 4}, {kParent, 4}},
       kSystem,
       Admission::SeatsFull},
      {"an administrator's share is a share", {{kParent, 8}}, kParent, Admission::AccountFull},
      {"administrators in the open seats leave the standard accounts theirs",
       {{kParent, 8}, {kSystem, 8}},
       kChild,
       Admission::Admitted},
      {"standard accounts take the seats the administrators leave",
       {{kParent, 8}, {kSystem, 8}, {kChild, 4}},
       kSibling,
       Admission::Admitted},
      {"the seats run out whoever holds them",
       {{kParent, 8}, {kSystem, 8}, {kChild, 8}},
       kSibling,
       Admission::SeatsFull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PipeSeats seats;
    std::uint64_t serial = 1;
    for (const auto& fill : c.held)
      for (int i = 0; i < fill.times; ++i) {
        ASSERT_EQ(seats.admit(serial, fill.client, 0), Admission::Admitted) << "held " << serial;
        ++serial;
      }
    const auto before = static_cast<std::size_t>(serial - 1);
    EXPECT_EQ(seats.admit(serial, c.next, 0), c.expected);
    EXPECT_EQ(seats.held(), before + (c.expected == Admission::Admitted ? 1 : 0))
        << "a refused one is not kept";
  }
}

TEST(PipeSeatsTest, AConnectionThatEndsFreesItsSeat) {
  PipeSeats seats;
  for (std::uint64_t serial = 1; serial <= 8; ++serial)
    ASSERT_EQ(seats.admit(serial, kChild, 0), Admission::Admitted);
  ASSERT_EQ(seats.admit(9, kChild, 0), Admission::AccountFull);
  seats.ended(3);
  seats.ended(3);   // twice is once
  seats.ended(77);  // none such
  EXPECT_EQ(seats.heldBy(kChild.account), 7u);
  EXPECT_EQ(seats.admit(10, kChild, 0), Admission::Admitted);
  EXPECT_EQ(seats.admit(11, kChild, 0), Admission::AccountFull);
}

// Over simulated time, 5 s of quiet allowed: what each connection sent, and when it is let go.
TEST(PipeSeatsTest, AQuietConnectionIsLetGo) {
  constexpr std::int64_t kForEver = 1'000'000;
  struct Heard {
    std::int64_t atMs;
    bool whole;
    bool partLeft;
  };
  struct Case {
    const char* name;
    std::vector<Heard> heard;
    std::int64_t stillHeldAtMs;  // the last moment it is not overdue
  };
  const Case cases[] = {
      {"connected and says nothing", {}, 4999},
      {"one whole message, then waits for news as a follower does", {{100, true, false}}, kForEver},
      {"half a first message, never finished: the first must be whole within the time",
       {{1000, false, true}},
       4999},
      {"a first message a byte at a time",
       {{1000, false, true}, {2000, false, true}, {4000, false, true}},
       4999},
      {"a first message finished within the time", {{1000, false, true}, {4500, true, false}}, kForEver},
      {"later, half a message a byte at a time: timed from its first byte",
       {{100, true, false}, {7000, false, true}, {8000, false, true}, {11000, false, true}},
       11999},
      {"a whole message and the start of the next, never finished", {{2000, true, true}}, 6999},
      {"whole messages and a part each time: each part is new",
       {{2000, true, true}, {6000, true, true}},
       10999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PipeSeats seats;
    ASSERT_EQ(seats.admit(1, kChild, 0), Admission::Admitted);
    ASSERT_EQ(seats.admit(2, kParent, 0), Admission::Admitted);
    seats.heard(2, true, false, 0);  // the parent's command, which talks
    for (const auto& heard : c.heard) {
      EXPECT_TRUE(seats.overdue(heard.atMs).empty()) << "at " << heard.atMs;
      seats.heard(1, heard.whole, heard.partLeft, heard.atMs);
    }
    EXPECT_TRUE(seats.overdue(c.stillHeldAtMs).empty());
    if (c.stillHeldAtMs < kForEver) {
      EXPECT_EQ(seats.overdue(c.stillHeldAtMs + 1), std::vector<std::uint64_t>{1});
      seats.ended(1);
      EXPECT_TRUE(seats.overdue(kForEver).empty()) << "an ended one is due no more";
    }
  }
}

}  // namespace
}  // namespace kelvara::guard
