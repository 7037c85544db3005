#include "budget/DateText.h"
#include "budget/PasswordHash.h"
#include "guard/DayEnd.h"
#include "guard/GuardService.h"
#include "platform/CivilDays.h"
#include "platform/SystemCrypto.h"
#include "tests/support/FakeCalendar.h"
#include "tests/support/FakeGuardLedger.h"
#include "tests/support/FakeGuardStore.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kelvara::guard {
namespace {

constexpr int kHour = 3600;

std::int64_t utc(int year, int month, int day, int hour, int minute = 0, int second = 0) {
  return platform::daysFromCivil(year, month, day) * 86400 + hour * kHour + minute * 60 + second;
}

TEST(DayEnd, IsTheFirstSecondPastTheLocalDate) {
  struct Case {
    const char* name;
    int offset;
    platform::LocalDate date;
    std::int64_t end;
  };
  const Case cases[] = {
      {"UTC", 0, {2026, 12, 15}, utc(2026, 12, 16, 0)},
      {"an hour east", kHour, {2026, 12, 15}, utc(2026, 12, 15, 23)},
      {"fourteen hours east", 14 * kHour, {2026, 12, 15}, utc(2026, 12, 15, 10)},
      {"twelve hours west", -12 * kHour, {2026, 12, 15}, utc(2026, 12, 16, 12)},
      {"half an hour off", 5 * kHour + 1800, {2026, 12, 31}, utc(2026, 12, 31, 18, 30)},
      {"the year's last day, west", -5 * kHour, {2026, 12, 31}, utc(2027, 1, 1, 5)},
      {"a leap day", 0, {2028, 2, 29}, utc(2028, 3, 1, 0)},
  };
  for (const auto& c : cases) {
    test::FakeCalendar calendar;
    calendar.offsetSeconds = c.offset;
    EXPECT_EQ(DayEnd::of(calendar, c.date), c.end) << c.name;
  }
  EXPECT_TRUE(DayEnd::before({2026, 12, 31}, {2027, 1, 1}));
  EXPECT_FALSE(DayEnd::before({2027, 1, 1}, {2027, 1, 1}));
}

// The guard over simulated time on a machine whose time zone its users may change: a tick now and
// then, with nobody counted, so that only the day is looked at.
struct ZoneWorld {
  ZoneWorld() { store.row = LoadedSettings{"2026-12-15", hasher.hash("580917"), "010:00", "004:00"}; }

  void start(int offsetHours, std::int64_t at) {
    calendar.offsetSeconds = offsetHours * kHour;
    calendar.utc = at;
    service = std::make_unique<GuardService>(
        store, ledger, hasher, crypto, calendar, GuardTimings{}, [this] { return nowMs; },
        [] { return std::string("12:00:00"); }, log);
    service->start();
  }
  void at(std::int64_t moment) {
    nowMs += 1000;
    calendar.utc = moment;
    service->tick(nowMs, {});
  }
  std::string today() const {
    const std::string text = service->status();
    const auto from = text.find("today: ") + 7;
    return text.substr(from, text.find('\n', from) - from);
  }

  const platform::Crypto& crypto = platform::systemCrypto();
  PasswordHash hasher{crypto, 1000};
  test::FakeGuardStore store;
  test::FakeGuardLedger ledger;
  test::FakeCalendar calendar;
  std::ostringstream log;
  std::int64_t nowMs = 0;
  std::unique_ptr<GuardService> service;
};

// The day 2026-12-15 began at 20:00 in UTC+1 and ends at 23:00 UTC: the zone set since, either way
// and any number of times, neither brings the next day early nor keeps the day counted for ever.
TEST(GuardDay, ATimeZoneChangeBringsNoNewDayBeforeTheDayCountedHasPassed) {
  struct Step {
    std::int64_t moment;
    int offsetHours;  // the zone set at that moment
    const char* today;
  };
  struct Case {
    const char* name;
    bool restart;  // the guard starts again before the steps, from its ledger
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"no change: the real midnight",
       false,
       {{utc(2026, 12, 15, 22, 59, 59), 1, "2026-12-15"},
        {utc(2026, 12, 15, 23), 1, "2026-12-16"},
        {utc(2026, 12, 16, 22, 59, 59), 1, "2026-12-16"},
        {utc(2026, 12, 16, 23), 1, "2026-12-17"}}},
      {"moved east to UTC+14, where it is tomorrow already",
       false,
       {{utc(2026, 12, 15, 20), 14, "2026-12-15"},
        {utc(2026, 12, 15, 22, 59, 59), 14, "2026-12-15"},
        // The day counted has passed: the date of the zone set now, ending at its midnight there.
        {utc(2026, 12, 15, 23), 14, "2026-12-16"},
        {utc(2026, 12, 16, 9, 59, 59), 14, "2026-12-16"},
        {utc(2026, 12, 16, 10), 14, "2026-12-17"}}},
      {"moved west to UTC-12, where it is still today at its end",
       false,
       {{utc(2026, 12, 15, 21), -12, "2026-12-15"},
        {utc(2026, 12, 16, 11, 59, 59), -12, "2026-12-15"},
        {utc(2026, 12, 16, 12), -12, "2026-12-16"}}},
      {"east, back, and east again before the midnight",
       false,
       {{utc(2026, 12, 15, 20), 14, "2026-12-15"},
        {utc(2026, 12, 15, 21), 1, "2026-12-15"},
        {utc(2026, 12, 15, 22), 14, "2026-12-15"},
        {utc(2026, 12, 15, 22, 30), 1, "2026-12-15"},
        {utc(2026, 12, 15, 23), 1, "2026-12-16"}}},
      {"moved east, then the guard restarts (a reboot) on the zone's tomorrow",
       true,
       {{utc(2026, 12, 15, 22), 14, "2026-12-15"}, {utc(2026, 12, 15, 23), 14, "2026-12-16"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZoneWorld t;
    t.start(1, utc(2026, 12, 15, 19));
    ASSERT_EQ(t.today(), "2026-12-15");
    if (c.restart) {
      t.service->stop();
      t.calendar.offsetSeconds = 14 * kHour;
      t.start(14, utc(2026, 12, 15, 21));
      EXPECT_EQ(t.today(), "2026-12-15") << "the ledger's day, which has not passed";
    }
    for (const auto& step : c.steps) {
      t.calendar.offsetSeconds = step.offsetHours * kHour;
      t.at(step.moment);
      EXPECT_EQ(t.today(), step.today)
          << "at " << step.moment << " in UTC" << std::showpos << step.offsetHours;
      EXPECT_EQ(t.store.row->Today, t.today());
    }
    const bool turned = t.today() != "2026-12-15";
    EXPECT_EQ(t.store.row->Resttime, turned ? "010:00" : "004:00")
        << "a new day, and only then, a new budget";
  }
}

// A ledger from before the day's end was kept: the end is its date's in the zone of the start.
TEST(GuardDay, ALedgerWithoutTheDaysEndEndsItsDateInTheZoneOfTheStart) {
  ZoneWorld t;
  t.start(1, utc(2026, 12, 15, 19));
  t.service->stop();
  ASSERT_TRUE(t.ledger.kept);
  EXPECT_EQ(t.ledger.kept->dayEndsUtc, utc(2026, 12, 15, 23));
  t.ledger.kept->dayEndsUtc = 0;
  t.start(-5, utc(2026, 12, 15, 20));
  t.at(utc(2026, 12, 16, 4, 59, 59));
  EXPECT_EQ(t.today(), "2026-12-15");
  t.at(utc(2026, 12, 16, 5));
  EXPECT_EQ(t.today(), "2026-12-16");
  EXPECT_EQ(t.ledger.kept->dayEndsUtc, utc(2026, 12, 17, 5));
  EXPECT_NE(t.log.str().find("2026-12-16"), std::string::npos) << t.log.str();
}

// Zones as Windows names them, with a fixed offset each here.
constexpr const char* kParents = "W. Europe Standard Time";
constexpr const char* kKiritimati = "Line Islands Standard Time";
constexpr const char* kDateline = "Dateline Standard Time";
const std::map<std::string, int> kZones{
    {kParents, 1 * kHour}, {kKiritimati, 14 * kHour}, {kDateline, -12 * kHour}};

// On a machine whose users may set its zone (Windows): the parent's zone, in force at the
// guard's first start, is the day's. The day 2026-12-15 ends at 23:00 UTC, each day after it an
// hour before UTC's midnight, whatever zone a session sets in the evening or in the morning.
TEST(GuardDay, TheDayIsTakenInTheZoneOfTheFirstStartWhateverZoneIsSetLater) {
  struct Step {
    std::int64_t moment;
    const char* zone;  // set at that moment
    const char* today;
  };
  struct Case {
    const char* name;
    bool restart;  // the guard starts again before the steps (a reboot), in UTC+14
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"at 22:00 the parent's, moved to UTC+14, where it is tomorrow already",
       false,
       {{utc(2026, 12, 15, 21), kKiritimati, "2026-12-15"},
        {utc(2026, 12, 15, 22, 59, 59), kKiritimati, "2026-12-15"},
        {utc(2026, 12, 15, 23), kKiritimati, "2026-12-16"},
        // UTC+14's midnight, late morning the parent's: no second day.
        {utc(2026, 12, 16, 10), kKiritimati, "2026-12-16"},
        {utc(2026, 12, 16, 22, 59, 59), kKiritimati, "2026-12-16"},
        {utc(2026, 12, 16, 23), kKiritimati, "2026-12-17"}}},
      {"at 8:00 the parent's, the day after, moved to UTC+14",
       false,
       {{utc(2026, 12, 15, 23), kParents, "2026-12-16"},
        {utc(2026, 12, 16, 7), kKiritimati, "2026-12-16"},
        {utc(2026, 12, 16, 10), kKiritimati, "2026-12-16"},
        {utc(2026, 12, 16, 22, 59, 59), kKiritimati, "2026-12-16"},
        {utc(2026, 12, 16, 23), kKiritimati, "2026-12-17"}}},
      {"in the evening, moved west to UTC-12: the day still ends at the parent's midnight",
       false,
       {{utc(2026, 12, 15, 21), kDateline, "2026-12-15"},
        {utc(2026, 12, 15, 23), kDateline, "2026-12-16"},
        {utc(2026, 12, 16, 23), kDateline, "2026-12-17"}}},
      {"in the morning, moved west, then east, then back",
       false,
       {{utc(2026, 12, 15, 23), kParents, "2026-12-16"},
        {utc(2026, 12, 16, 7), kDateline, "2026-12-16"},
        {utc(2026, 12, 16, 9), kKiritimati, "2026-12-16"},
        {utc(2026, 12, 16, 12), kParents, "2026-12-16"},
        {utc(2026, 12, 16, 23), kParents, "2026-12-17"}}},
      {"moved to UTC+14, then the guard restarts (a reboot) there",
       true,
       {{utc(2026, 12, 15, 23), kKiritimati, "2026-12-16"},
        {utc(2026, 12, 16, 10), kKiritimati, "2026-12-16"},
        {utc(2026, 12, 16, 23), kKiritimati, "2026-12-17"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZoneWorld t;
    t.calendar.zones = kZones;
    t.calendar.setZone(kParents);
    t.start(1, utc(2026, 12, 15, 19));
    ASSERT_EQ(t.today(), "2026-12-15");
    if (c.restart) {
      t.service->stop();
      t.calendar.setZone(kKiritimati);
      t.start(14, utc(2026, 12, 15, 21));
      EXPECT_EQ(t.today(), "2026-12-15") << "the ledger's day, in the ledger's zone";
    }
    for (const auto& step : c.steps) {
      t.calendar.setZone(step.zone);
      t.at(step.moment);
      EXPECT_EQ(t.today(), step.today) << "at " << step.moment << " in " << step.zone;
      EXPECT_EQ(t.store.row->Today, t.today());
      EXPECT_EQ(t.store.row->Resttime, t.today() == "2026-12-15" ? "004:00" : "010:00")
          << "a new day's budget, and only on a new day";
    }
    ASSERT_TRUE(t.ledger.kept);
    EXPECT_EQ(t.ledger.kept->zone, kParents);
    EXPECT_NE(t.log.str().find(std::string("the day is taken in the time zone ") + kParents),
              std::string::npos)
        << t.log.str();
  }
}

// Which zone the guard keeps, from its ledger and the machine.
TEST(GuardDay, TheZoneKeptIsTheLedgersOrTheOneInForceAtTheFirstStart) {
  struct Case {
    const char* name;
    const char* ledgerZone;    // the ledger's, from the start before; nullptr: no ledger
    const char* machineZone;   // in force at this start
    const char* kept;          // in the ledger after the start
    const char* todayAt21Utc;  // 2026-12-15 21:00 UTC
    const char* logged;
  };
  const Case cases[] = {
      {"the first start: the zone in force", nullptr, kKiritimati, kKiritimati, "2026-12-16",
       "the day is taken in the time zone Line Islands Standard Time"},
      {"a ledger from before, without a zone: the zone in force now", "", kDateline, kDateline, "2026-12-15",
       "the day is taken in the time zone Dateline Standard Time"},
      {"the ledger's zone, another in force", kParents, kKiritimati, kParents, "2026-12-15",
       "the day is taken in the time zone W. Europe Standard Time"},
      {"a zone the machine does not know: the zone in force, and said", "Mars Standard Time", kKiritimati,
       "Mars Standard Time", "2026-12-15", "the system knows no time zone Mars Standard Time"},
      {"a machine that names no zone (Linux): none kept", "", "", "", "2026-12-15", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ZoneWorld t;
    t.calendar.zones = kZones;
    t.calendar.zone = c.machineZone;
    const int offset = kZones.count(c.machineZone) ? kZones.at(c.machineZone) / kHour : 0;
    if (c.ledgerZone != nullptr) {
      // The ledger of a start at 20:00 UTC, its day 2026-12-15 ending at 23:00 UTC.
      LedgerRow row{{"2026-12-15", "guard$00112233445566778899aabbccddeeff", "010:00", "004:00"},
                    "",
                    WeekPlan(10),
                    {},
                    {}};
      row.dayEndsUtc = utc(2026, 12, 15, 23);
      row.zone = c.ledgerZone;
      t.ledger.kept = row;
    }
    t.start(offset, utc(2026, 12, 15, 21));
    ASSERT_TRUE(t.ledger.kept);
    EXPECT_EQ(t.ledger.kept->zone, c.kept);
    EXPECT_EQ(t.today(), c.todayAt21Utc);
    EXPECT_NE(t.log.str().find(c.logged), std::string::npos) << t.log.str();
    if (*c.machineZone == '\0') {
      EXPECT_EQ(t.log.str().find("time zone"), std::string::npos) << t.log.str();
    }
  }
}

}  // namespace
}  // namespace kelvara::guard
