#include "guard/wire/BusText.h"
#include "guard/wire/PipeFrames.h"
#include "guard/wire/PipeMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvara::guard {
namespace {

using Fields = std::vector<std::string>;
using Status = PipeFrames::Status;

// A frame as bytes, its length written by hand: the length need not be the payload's.
std::string raw(std::uint32_t length, const std::string& payload) {
  std::string bytes;
  for (int i = 0; i < 4; ++i)
    bytes.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  return bytes + payload;
}

std::string raw(const std::string& payload) {
  return raw(static_cast<std::uint32_t>(payload.size()), payload);
}

struct Reading {
  const char* name;
  std::string bytes;
  std::vector<Fields> frames;                   // read before the end
  Status last;                                  // what the reader says then
  std::size_t most = PipeFrames::kMostPayload;  // the reader's bound: a call's, or an answer's
};

TEST(PipeFramesTest, ReadsWholeFramesAndRefusesTheFirstThatIsNone) {
  const std::string longest(PipeFrames::kMostPayload, 'x');
  const std::string longestAnswer(PipeFrames::kMostAnswerPayload, 'x');
  const Reading readings[] = {
      {"one call",
       raw(std::string("Check\0"
                       "580917",
                       12)),
       {{"Check", "580917"}},
       Status::Incomplete},
      {"an empty field", raw(std::string("Check\0", 6)), {{"Check", ""}}, Status::Incomplete},
      {"two frames in one read", raw("Today") + raw("Ask"), {{"Today"}, {"Ask"}}, Status::Incomplete},
      {"the longest payload", raw(longest), {{longest}}, Status::Incomplete},
      {"control characters, text to the bus",
       raw(std::string("Check\0\x01\x1f\x7f\t", 10)),
       {{"Check", "\x01\x1f\x7f\t"}},
       Status::Incomplete},
      {"letters beyond ASCII",
       raw(std::string("Check\0\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", 15)),
       {{"Check", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"}},
       Status::Incomplete},
      {"a header cut short", raw("Today").substr(0, 3), {}, Status::Incomplete},
      {"a payload cut short", raw("Today").substr(0, 7), {}, Status::Incomplete},
      {"a good frame, then one cut short",
       raw("Today") + raw("Ask").substr(0, 5),
       {{"Today"}},
       Status::Incomplete},
      {"an empty payload", raw(""), {}, Status::Malformed},
      {"one byte too long, before its bytes arrive",
       raw(PipeFrames::kMostPayload + 1, ""),
       {},
       Status::Malformed},
      {"a length of four gigabytes", raw(0xFFFFFFFFu, "Today"), {}, Status::Malformed},
      {"a good frame, then one too long", raw("Today") + raw(1u << 20, "x"), {{"Today"}}, Status::Malformed},
      {"too many fields", raw(std::string("a\0b\0c\0d\0e\0f\0g\0h\0i", 17)), {}, Status::Malformed},
      {"a byte that starts no character", raw(std::string("Check\0\xff", 7)), {}, Status::Malformed},
      {"a character cut short", raw(std::string("Check\0\xc3", 7)), {}, Status::Malformed},
      {"a continuation alone", raw(std::string("Check\0\x80", 7)), {}, Status::Malformed},
      {"an overlong slash", raw(std::string("Check\0\xc0\xaf", 8)), {}, Status::Malformed},
      {"an overlong NUL", raw(std::string("Check\0\xc0\x80", 8)), {}, Status::Malformed},
      {"a UTF-16 surrogate", raw(std::string("Check\0\xed\xa0\x80", 9)), {}, Status::Malformed},
      {"past U+10FFFF", raw(std::string("Check\0\xf4\x90\x80\x80", 10)), {}, Status::Malformed},
      {"a noncharacter U+FFFE", raw(std::string("Check\0\xef\xbf\xbe", 9)), {}, Status::Malformed},
      {"a noncharacter U+FDD0", raw(std::string("Check\0\xef\xb7\x90", 9)), {}, Status::Malformed},
      {"a bad frame ends the reading of good ones after it",
       raw(std::string("\xff", 1)) + raw("Today"),
       {},
       Status::Malformed},
      {"a call's frame as long as an answer's", raw(longestAnswer), {}, Status::Malformed},
      {"the longest answer, where answers arrive",
       raw(longestAnswer),
       {{longestAnswer}},
       Status::Incomplete,
       PipeFrames::kMostAnswerPayload},
      {"an answer one byte too long",
       raw(PipeFrames::kMostAnswerPayload + 1, ""),
       {},
       Status::Malformed,
       PipeFrames::kMostAnswerPayload},
  };
  for (const auto& reading : readings) {
    SCOPED_TRACE(reading.name);
    // At once, and a byte at a time: the frames do not depend on how the bytes arrive.
    for (const bool byByte : {false, true}) {
      PipeFrames frames(reading.most);
      std::vector<Fields> read;
      Fields fields;
      Status status = Status::Incomplete;
      const auto drain = [&] {
        while ((status = frames.next(fields)) == Status::Frame)
          read.push_back(fields);
      };
      if (byByte) {
        for (const char byte : reading.bytes) {
          frames.append(std::string(1, byte));
          drain();
          if (status == Status::Malformed) break;
        }
      } else {
        frames.append(reading.bytes);
        drain();
      }
      EXPECT_EQ(read, reading.frames) << (byByte ? "byte by byte" : "at once");
      EXPECT_EQ(status, reading.last) << (byByte ? "byte by byte" : "at once");
      if (status == Status::Malformed) {
        frames.append(raw("Today"));
        EXPECT_EQ(frames.next(fields), Status::Malformed) << "refused for good";
      }
    }
  }
}

TEST(PipeFramesTest, WritesOnlyFramesTheOtherEndTakes) {
  struct Case {
    const char* name;
    Fields fields;
    bool written;
    std::size_t most = PipeFrames::kMostPayload;
  };
  const Case cases[] = {
      {"a call", {"Check", "580917"}, true},
      {"an empty last field", {"Saved", "580917", "010:00", ""}, true},
      {"no field", {}, false},
      {"one empty field", {""}, false},
      {"the most fields", Fields(PipeFrames::kMostFields, "x"), true},
      {"too many fields", Fields(PipeFrames::kMostFields + 1, "x"), false},
      {"the longest payload", {std::string(PipeFrames::kMostPayload - 6, 'x'), "Check"}, true},
      {"one byte longer", {std::string(PipeFrames::kMostPayload - 5, 'x'), "Check"}, false},
      {"a NUL in a field",
       {"Check", std::string("58\0"
                             "0917",
                             7)},
       false},
      {"not UTF-8", {"Check", "\xff"}, false},
      {"an answer's longest payload",
       {"Status", std::string(PipeFrames::kMostAnswerPayload - 7, 'x')},
       true,
       PipeFrames::kMostAnswerPayload},
      {"an answer one byte longer",
       {"Status", std::string(PipeFrames::kMostAnswerPayload - 6, 'x')},
       false,
       PipeFrames::kMostAnswerPayload},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string frame = PipeFrames::encode(c.fields, c.most);
    EXPECT_EQ(!frame.empty(), c.written);
    if (frame.empty()) continue;
    PipeFrames frames(c.most);
    frames.append(frame);
    Fields read;
    ASSERT_EQ(frames.next(read), Status::Frame);
    EXPECT_EQ(read, c.fields) << "read back as written";
    EXPECT_EQ(frames.pending(), 0u);
  }
}

TEST(PipeMessageTest, CallsHaveTheirNamesAndTheirCountsOfFields) {
  using Call = PipeMessage::Call;
  struct Case {
    const char* name;
    Fields fields;
    bool taken;
    Call call;
  };
  const Case cases[] = {
      {"Check", {"Check", "580917"}, true, Call::Check},
      {"Pause", {"Pause", "580917"}, true, Call::Pause},
      {"Resume", {"Resume"}, true, Call::Resume},
      {"Saved", {"Saved", "580917", "010:00", ""}, true, Call::Saved},
      {"Today", {"Today"}, true, Call::Today},
      {"Ask", {"Ask"}, true, Call::Ask},
      {"Follow", {"Follow"}, true, Call::Follow},
      {"Status", {"Status"}, true, Call::Status},
      {"Give", {"Give", "580917", "15"}, true, Call::Give},
      {"Give, minutes that are no number: the guard's to refuse", {"Give", "580917", "x"}, true, Call::Give},
      {"Refuse", {"Refuse", "580917"}, true, Call::Refuse},
      {"PauseDay", {"PauseDay", "580917"}, true, Call::PauseDay},
      {"CheckWait", {"CheckWait", "580917"}, true, Call::CheckWait},
      {"CheckWait with two", {"CheckWait", "1", "2"}, false, Call::CheckWait},
      {"History", {"History", "7"}, true, Call::History},
      {"History, days that are no number: the guard's to refuse", {"History", "x"}, true, Call::History},
      {"Plan", {"Plan"}, true, Call::Plan},
      {"SetPlan", {"SetPlan", "580917", "45", "1,2,3,4,5"}, true, Call::SetPlan},
      {"SetPlan of no days: the guard's to refuse", {"SetPlan", "580917", "45", ""}, true, Call::SetPlan},
      {"Exempt", {"Exempt", "580917", "parent"}, true, Call::Exempt},
      {"Limit", {"Limit", "580917", "child"}, true, Call::Limit},
      {"SetPassword", {"SetPassword", "580917", "1234"}, true, Call::SetPassword},
      {"History without its days", {"History"}, false, Call::History},
      {"Plan with one", {"Plan", "1"}, false, Call::Plan},
      {"SetPlan without its days", {"SetPlan", "580917", "45"}, false, Call::SetPlan},
      {"Exempt without its name", {"Exempt", "580917"}, false, Call::Exempt},
      {"Limit with a field more", {"Limit", "580917", "child", ""}, false, Call::Limit},
      {"SetPassword without the new one", {"SetPassword", "580917"}, false, Call::SetPassword},
      {"Check without its password", {"Check"}, false, Call::Check},
      {"Check with two", {"Check", "1", "2"}, false, Call::Check},
      {"Saved with two fields", {"Saved", "580917", "010:00"}, false, Call::Saved},
      {"Resume with one", {"Resume", "x"}, false, Call::Resume},
      {"Follow with one", {"Follow", ""}, false, Call::Follow},
      {"Status with one", {"Status", "x"}, false, Call::Status},
      {"Give without its minutes", {"Give", "580917"}, false, Call::Give},
      {"Give with a field more", {"Give", "580917", "15", ""}, false, Call::Give},
      {"Refuse without its password", {"Refuse"}, false, Call::Refuse},
      {"PauseDay with two", {"PauseDay", "580917", "x"}, false, Call::PauseDay},
      {"a name of another case", {"check", "580917"}, false, Call::Check},
      {"an answer's name", {"Accepted"}, false, Call::Check},
      {"a call the bus has and the pipe does not", {"Pair", "580917", "phone"}, false, Call::Check},
      {"another", {"Overview"}, false, Call::Check},
      {"no fields", {}, false, Call::Check},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto request = PipeMessage::request(c.fields);
    ASSERT_EQ(request.has_value(), c.taken);
    if (!request) continue;
    EXPECT_EQ(request->call, c.call);
    EXPECT_EQ(request->arguments, Fields(c.fields.begin() + 1, c.fields.end()));
    // And written again as it came.
    PipeFrames frames;
    frames.append(PipeMessage::frame(*request));
    Fields read;
    ASSERT_EQ(frames.next(read), Status::Frame);
    EXPECT_EQ(read, c.fields);
  }
  EXPECT_EQ(PipeMessage::frame(PipeMessage::Request{Call::Check, {}}), "") << "a call short of its fields";
  EXPECT_EQ(PipeMessage::frame(
                PipeMessage::Request{Call::Give, {std::string(PipeFrames::kMostPayload, '1'), "15"}}),
            "")
      << "a call no longer than the guard reads";
}

TEST(PipeMessageTest, AnswersAreVerdictsTodayAskedOrChanged) {
  using Kind = PipeMessage::Reply::Kind;
  using Verdict = PipeMessage::Verdict;
  struct Case {
    const char* name;
    Fields fields;
    bool taken;
    Kind kind;
    Verdict verdict;
    std::uint32_t number;  // Today's seconds, Asked's id, or TooSoon's wait
  };
  const Case cases[] = {
      {"Accepted", {"Accepted"}, true, Kind::Verdict, Verdict::Accepted, 0},
      {"WrongPassword", {"WrongPassword"}, true, Kind::Verdict, Verdict::WrongPassword, 0},
      {"TooSoon", {"TooSoon"}, true, Kind::Verdict, Verdict::TooSoon, 0},
      {"TooSoon with its wait", {"TooSoon", "3600"}, true, Kind::Verdict, Verdict::TooSoon, 3600},
      {"TooSoon with a wait of none", {"TooSoon", "0"}, false, Kind::Verdict, Verdict::TooSoon, 0},
      {"TooSoon with a wait that is no number", {"TooSoon", "1h"}, false, Kind::Verdict, Verdict::TooSoon, 0},
      {"TooSoon with two waits", {"TooSoon", "1", "2"}, false, Kind::Verdict, Verdict::TooSoon, 0},
      {"WrongPassword with a number", {"WrongPassword", "2"}, false, Kind::Verdict, Verdict::TooSoon, 0},
      {"Invalid", {"Invalid"}, true, Kind::Verdict, Verdict::Invalid, 0},
      {"Changed", {"Changed"}, true, Kind::Changed, Verdict::Invalid, 0},
      {"Asked", {"Asked", "7"}, true, Kind::Asked, Verdict::Invalid, 7},
      {"Asked the largest id", {"Asked", "4294967295"}, true, Kind::Asked, Verdict::Invalid, 4294967295u},
      {"Status",
       {"Status", "today: 2026-12-15\nremaining: 010:00\n"},
       true,
       Kind::Status,
       Verdict::Invalid,
       0},
      {"Status of no text", {"Status", ""}, true, Kind::Status, Verdict::Invalid, 0},
      {"Status without its text", {"Status"}, false, Kind::Status, Verdict::Accepted, 0},
      {"Status with two texts", {"Status", "a", "b"}, false, Kind::Status, Verdict::Accepted, 0},
      {"Today", {"Today", "3600", "1", "0", "3", "given 10"}, true, Kind::Today, Verdict::Invalid, 3600},
      {"Today at zero, no request",
       {"Today", "0", "0", "1", "0", ""},
       true,
       Kind::Today,
       Verdict::Invalid,
       0},
      {"a verdict with a field", {"Accepted", "x"}, false, Kind::Verdict, Verdict::Accepted, 0},
      {"Changed with a field", {"Changed", ""}, false, Kind::Changed, Verdict::Accepted, 0},
      {"Asked without its id", {"Asked"}, false, Kind::Asked, Verdict::Accepted, 0},
      {"Asked past 32 bits", {"Asked", "4294967296"}, false, Kind::Asked, Verdict::Accepted, 0},
      {"Asked with a sign", {"Asked", "+7"}, false, Kind::Asked, Verdict::Accepted, 0},
      {"Asked with a leading zero", {"Asked", "07"}, false, Kind::Asked, Verdict::Accepted, 0},
      {"Asked with an empty id", {"Asked", ""}, false, Kind::Asked, Verdict::Accepted, 0},
      {"Today short of a field", {"Today", "3600", "1", "0", "3"}, false, Kind::Today, Verdict::Accepted, 0},
      {"Today with a field more",
       {"Today", "3600", "1", "0", "3", "", ""},
       false,
       Kind::Today,
       Verdict::Accepted,
       0},
      {"Today with a flag that is none",
       {"Today", "3600", "yes", "0", "3", ""},
       false,
       Kind::Today,
       Verdict::Accepted,
       0},
      {"Today with a negative count",
       {"Today", "-1", "0", "0", "3", ""},
       false,
       Kind::Today,
       Verdict::Accepted,
       0},
      {"a call's name", {"Check", "1"}, false, Kind::Verdict, Verdict::Accepted, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = PipeMessage::reply(c.fields);
    ASSERT_EQ(reply.has_value(), c.taken);
    if (!reply) continue;
    EXPECT_EQ(reply->kind, c.kind);
    if (c.kind == Kind::Verdict) {
      EXPECT_EQ(reply->verdict, c.verdict);
      EXPECT_EQ(reply->waitSeconds, c.number);
    }
    if (c.kind == Kind::Asked) {
      EXPECT_EQ(reply->requestId, c.number);
    }
    if (c.kind == Kind::Status) {
      EXPECT_EQ(reply->status, c.fields[1]);
    }
    if (c.kind == Kind::Today) {
      EXPECT_EQ(reply->today.remainingSeconds, c.number);
      EXPECT_EQ(reply->today.paused, c.fields[2] == "1");
      EXPECT_EQ(reply->today.exempt, c.fields[3] == "1");
      EXPECT_EQ(std::to_string(reply->today.requestId), c.fields[4]);
      EXPECT_EQ(reply->today.requestState, c.fields[5]);
    }
    PipeFrames frames(PipeFrames::kMostAnswerPayload);
    frames.append(PipeMessage::frame(*reply));
    Fields read;
    ASSERT_EQ(frames.next(read), Status::Frame);
    EXPECT_EQ(read, c.fields) << "written again as it came";
  }
  PipeMessage::Reply status;
  status.kind = Kind::Status;
  status.status = std::string(PipeFrames::kMostPayload, 'x');
  EXPECT_NE(PipeMessage::frame(status), "") << "a status longer than a call";
  status.status = std::string(PipeFrames::kMostAnswerPayload, 'x');
  EXPECT_EQ(PipeMessage::frame(status), "") << "a status longer than an answer";
}

TEST(PipeMessageTest, HistoryIsALineADayAndPlanSevenBudgets) {
  using Kind = PipeMessage::Reply::Kind;
  using Day = PipeMessage::Day;
  struct Case {
    const char* name;
    Fields fields;
    bool taken;
    Kind kind;
    std::vector<Day> days;
    std::vector<std::uint32_t> plan;
  };
  const Case cases[] = {
      {"two days",
       {"History", "2026-12-15 3600 1800 1 900\n2026-12-14 7200 7300 0 0\n"},
       true,
       Kind::History,
       {{"2026-12-15", 3600, 1800, 1, 900}, {"2026-12-14", 7200, 7300, 0, 0}},
       {}},
      {"no day counted yet", {"History", ""}, true, Kind::History, {}, {}},
      {"the largest counts",
       {"History", "d 4294967295 4294967295 4294967295 4294967295\n"},
       true,
       Kind::History,
       {{"d", 4294967295u, 4294967295u, 4294967295u, 4294967295u}},
       {}},
      {"a day without its line's end", {"History", "2026-12-15 1 2 3 4"}, false, Kind::History, {}, {}},
      {"a day short of a count", {"History", "2026-12-15 1 2 3\n"}, false, Kind::History, {}, {}},
      {"a day with a count more", {"History", "2026-12-15 1 2 3 4 5\n"}, false, Kind::History, {}, {}},
      {"a count with a sign", {"History", "2026-12-15 -1 2 3 4\n"}, false, Kind::History, {}, {}},
      {"two spaces", {"History", "2026-12-15  1 2 3 4\n"}, false, Kind::History, {}, {}},
      {"a day of no name", {"History", " 1 2 3 4\n"}, false, Kind::History, {}, {}},
      {"an empty line", {"History", "2026-12-15 1 2 3 4\n\n"}, false, Kind::History, {}, {}},
      {"History without its days", {"History"}, false, Kind::History, {}, {}},
      {"a week",
       {"Plan", "120", "120", "120", "120", "90", "180", "0"},
       true,
       Kind::Plan,
       {},
       {120, 120, 120, 120, 90, 180, 0}},
      {"six days", {"Plan", "120", "120", "120", "120", "90", "180"}, false, Kind::Plan, {}, {}},
      {"a budget that is no number",
       {"Plan", "120", "120", "120", "120", "90", "180", "x"},
       false,
       Kind::Plan,
       {},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = PipeMessage::reply(c.fields);
    ASSERT_EQ(reply.has_value(), c.taken);
    if (!reply) continue;
    EXPECT_EQ(reply->kind, c.kind);
    EXPECT_EQ(reply->days, c.days);
    EXPECT_EQ(reply->plan, c.plan);
    PipeFrames frames(PipeFrames::kMostAnswerPayload);
    frames.append(PipeMessage::frame(*reply));
    Fields read;
    ASSERT_EQ(frames.next(read), Status::Frame);
    EXPECT_EQ(read, c.fields) << "written again as it came";
  }

  // What no answer can carry is written as none.
  PipeMessage::Reply history;
  history.kind = Kind::History;
  for (const char* day : {"", "2026 12 15", "2026-12-15\n"}) {
    history.days = {{day, 1, 2, 3, 4}};
    EXPECT_EQ(PipeMessage::frame(history), "") << "the day " << day;
  }
  // The longest history the guard keeps fits one answer.
  history.days.assign(400, Day{"2026-12-15", 4294967295u, 4294967295u, 4294967295u, 4294967295u});
  EXPECT_NE(PipeMessage::frame(history), "");
  PipeMessage::Reply plan;
  plan.kind = Kind::Plan;
  plan.plan = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(PipeMessage::frame(plan), "") << "a week of six days";
}

TEST(PipeMessageTest, WeekdaysAreCountsApartByCommas) {
  using Days = std::vector<std::uint32_t>;
  const std::pair<const char*, std::optional<Days>> lists[] = {
      {"1,2,3,4,5", Days{1, 2, 3, 4, 5}},
      {"7", Days{7}},
      {"", Days{}},
      {"6,7,6", Days{6, 7, 6}},
      {"0,8", Days{0, 8}},
      {"1,", std::nullopt},
      {",1", std::nullopt},
      {"1,,2", std::nullopt},
      {"1 2", std::nullopt},
      {"mon", std::nullopt},
      {"01", std::nullopt},
  };
  for (const auto& [text, days] : lists) {
    SCOPED_TRACE(text);
    EXPECT_EQ(PipeMessage::days(text), days);
    if (days) {
      EXPECT_EQ(PipeMessage::dayList(*days), text) << "written as read";
    }
  }
}

TEST(PipeMessageTest, CountsHaveOneSpelling) {
  const std::pair<const char*, std::optional<std::uint32_t>> counts[] = {
      {"0", 0u},
      {"15", 15u},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"015", std::nullopt},
      {"+15", std::nullopt},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"15 ", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const auto& [text, count] : counts)
    EXPECT_EQ(PipeMessage::number(text), count) << text;
}

TEST(BusTextTest, TakesWhatTheBusTakes) {
  EXPECT_TRUE(isBusText(""));
  EXPECT_TRUE(isBusText("\xef\xbf\xbd")) << "U+FFFD, the replacement character";
  EXPECT_TRUE(isBusText("\xf4\x8f\xbf\xbd")) << "U+10FFFD, the last character that is no noncharacter";
  EXPECT_FALSE(isBusText(std::string("\0", 1)));
  EXPECT_FALSE(isBusText("\xf8\x88\x80\x80\x80")) << "a five-byte form";
  EXPECT_FALSE(isBusText("\xe0\x80\xaf")) << "an overlong three-byte form";
  EXPECT_FALSE(isBusText("\xf0\x80\x80\xaf")) << "an overlong four-byte form";
}

}  // namespace
}  // namespace kelvara::guard
