#include "web/StreamSeats.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvara::web {
namespace {

using Seat = StreamSeats::Seat;

TEST(StreamSeatsTest, EachPairingHasItsOwnAndANewOneEndsItsOldest) {
  StreamSeats seats;
  StreamSeats::Id id = 0;
  for (std::size_t i = 0; i < StreamSeats::kPerPairing; ++i)
    EXPECT_EQ(seats.take("0000000a", ++id), (Seat{true, std::nullopt}));
  // One more of the same phone: its oldest ends for it; another phone's seats are its own.
  EXPECT_EQ(seats.take("0000000a", ++id), (Seat{true, 1}));
  EXPECT_EQ(seats.take("0000000a", ++id), (Seat{true, 2}));
  EXPECT_EQ(seats.take("0000000b", ++id), (Seat{true, std::nullopt}));
  // One that ended leaves a seat: the next one ends none.
  seats.leave(5);
  EXPECT_EQ(seats.take("0000000a", ++id), (Seat{true, std::nullopt}));
  EXPECT_EQ(seats.size(), StreamSeats::kPerPairing + 1);
}

TEST(StreamSeatsTest, AllTogetherHaveABound) {
  StreamSeats seats;
  StreamSeats::Id id = 0;
  for (std::size_t i = 0; i < StreamSeats::kMost; ++i) {
    const std::string pairing = std::to_string(10'000'000 + i / StreamSeats::kPerPairing);
    ASSERT_TRUE(seats.take(pairing, ++id).seated) << i;
  }
  EXPECT_EQ(seats.take("0000000a", ++id), (Seat{false, std::nullopt}));
  // A pairing with all its seats still takes its oldest's.
  EXPECT_EQ(seats.take("10000000", ++id), (Seat{true, 1}));
}

}  // namespace
}  // namespace kelvara::web
