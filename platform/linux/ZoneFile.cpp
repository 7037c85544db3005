/*
 * Finds a zone's offset from UTC at a given moment, from a compiled TZif file. ZoneFile::parse
 * checks the sizes, then fills the transition times, the type of each transition and the offset of
 * each type; offsetAt looks the moment up there. From the last transition on, the footer's POSIX
 * rule decides: RuleReader parses it and posixRuleOffset works out that year's two changes.
 */
#include "platform/linux/ZoneFile.h"

#include <cctype>
#include <fstream>
#include <iterator>

namespace kelvara::platform {

namespace {

constexpr std::int64_t kDay = 86400;

// A big-endian cursor over a string it does not own. big and skip check no bounds, so the caller
// asks has for the whole stretch first.
class Bytes {
 public:
  Bytes(const std::string& data, std::size_t at) : data_(data), at_(at) {}
  bool has(std::size_t count) const { return at_ + count <= data_.size(); }
  std::uint64_t big(std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
      value = (value << 8) | static_cast<unsigned char>(data_[at_ + i]);
    at_ += width;
    return value;
  }
  std::int64_t signedBig(std::size_t width) {
    const std::uint64_t value = big(width);
    const std::uint64_t sign = std::uint64_t{1} << (width * 8 - 1);
    // Flipping the sign bit and subtracting it extends the sign: four bytes FF become 0x7FFFFFFF,
    // less 0x80000000 is -1. At eight bytes the cast is enough.
    return width == 8 ? static_cast<std::int64_t>(value)
                      : static_cast<std::int64_t>(value ^ sign) - static_cast<std::int64_t>(sign);
  }
  void skip(std::size_t count) { at_ += count; }
  std::size_t at() const { return at_; }

 private:
  const std::string& data_;
  std::size_t at_;
};

struct Counts {
  std::uint64_t isut, isstd, leap, time, type, chars;
  // Bytes of data after a header. With 4-byte times, 2 transitions, 2 types, 8 name characters and
  // nothing else: 8 + 2 + 12 + 8 = 30.
  std::size_t blockSize(std::size_t timeWidth) const {
    return time * timeWidth + time + type * 6 + chars + leap * (timeWidth + 4) + isstd + isut;
  }
};

std::optional<Counts> header(Bytes& in) {
  if (!in.has(44)) return std::nullopt;
  in.skip(20);
  // Braced initializers run left to right, so the fields must stay declared in the order the
  // header stores them.
  Counts counts{in.big(4), in.big(4), in.big(4), in.big(4), in.big(4), in.big(4)};
  // offsetAt falls back on the first type's offset, so there must be one.
  if (counts.type == 0) return std::nullopt;
  return counts;
}

// A POSIX TZ rule: standard and daylight offsets and the two changes of the year.
struct PosixRule {
  std::int32_t standard = 0;  // seconds east of UTC
  // Empty when the zone keeps one offset all year.
  std::optional<std::int32_t> daylight;
  struct Change {
    char kind = 'M';  // 'J' (day 1-365, no leap day), 'D' (day 0-365), 'M' (month.week.weekday)
    // For 'M' these are month, week (5 is the last one) and weekday (0 is Sunday); 'J' and 'D' use
    // only a.
    int a = 0, b = 0, c = 0;
    // Seconds from local midnight; a rule may give a negative time or one beyond 24 hours.
    std::int32_t time = 7200;
  } start, end;
};

// Reads a rule from left to right, at_ being the next character; a part that does not fit makes
// the whole rule nullopt.
class RuleReader {
 public:
  explicit RuleReader(const std::string& text) : text_(text) {}

  std::optional<PosixRule> read() {
    PosixRule rule;
    if (!name()) return std::nullopt;
    auto offset = hms(true);
    if (!offset) return std::nullopt;
    // POSIX counts offsets west of UTC as positive, so the sign is turned: CET-1 gives 3600, EST5
    // gives -18000.
    rule.standard = -*offset;
    if (done()) return rule;
    if (!name()) return std::nullopt;
    // One hour ahead of standard time, unless the text gives an offset of its own.
    rule.daylight = rule.standard + 3600;
    if (!done() && peek() != ',') {
      auto daylight = hms(true);
      if (!daylight) return std::nullopt;
      rule.daylight = -*daylight;
    }
    if (done()) {
      // No changes given: the rule that POSIX takes by default.
      rule.start = {'M', 3, 2, 0, 7200};
      rule.end = {'M', 11, 1, 0, 7200};
      return rule;
    }
    // Both changes are required, and text left over after them spoils the rule.
    if (!take(',') || !change(rule.start) || !take(',') || !change(rule.end) || !done()) return std::nullopt;
    return rule;
  }

 private:
  bool done() const { return at_ >= text_.size(); }
  char peek() const { return done() ? '\0' : text_[at_]; }
  bool take(char c) {
    if (peek() != c) return false;
    ++at_;
    return true;
  }
  // Either a name in angle brackets, which may hold digits and signs as in <+03>, or at least
  // three letters.
  bool name() {
    if (take('<')) {
      while (!done() && peek() != '>')
        ++at_;
      return take('>');
    }
    const std::size_t from = at_;
    while (!done() && std::isalpha(static_cast<unsigned char>(peek())))
      ++at_;
    return at_ - from >= 3;
  }
  std::optional<int> number() {
    if (!std::isdigit(static_cast<unsigned char>(peek()))) return std::nullopt;
    int value = 0;
    while (std::isdigit(static_cast<unsigned char>(peek())) && value < 100000)
      value = value * 10 + (text_[at_++] - '0');
    return value;
  }
  std::optional<std::int32_t> hms(bool signedValue) {
    int sign = 1;
    if (signedValue || peek() == '-' || peek() == '+') {
      if (take('-'))
        sign = -1;
      else
        take('+');
    }
    auto hours = number();
    if (!hours) return std::nullopt;
    std::int32_t seconds = *hours * 3600;
    if (take(':')) {
      auto minutes = number();
      if (!minutes) return std::nullopt;
      seconds += *minutes * 60;
      if (take(':')) {
        auto secs = number();
        if (!secs) return std::nullopt;
        seconds += *secs;
      }
    }
    return sign * seconds;
  }
  bool change(PosixRule::Change& change) {
    if (take('M')) {
      auto month = number();
      if (!month || !take('.')) return false;
      auto week = number();
      if (!week || !take('.')) return false;
      auto weekday = number();
      if (!weekday || *month < 1 || *month > 12 || *week < 1 || *week > 5 || *weekday > 6) return false;
      change = {'M', *month, *week, *weekday, 7200};
    } else if (take('J')) {
      auto day = number();
      if (!day || *day < 1 || *day > 365) return false;
      change = {'J', *day, 0, 0, 7200};
    } else {
      auto day = number();
      if (!day || *day > 365) return false;
      change = {'D', *day, 0, 0, 7200};
    }
    // M3.5.0/3 sets the time to 10800; without the slash part it stays 7200, two o'clock.
    if (take('/')) {
      auto time = hms(false);
      if (!time) return false;
      change.time = *time;
    }
    return true;
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

bool isLeap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The local moment of a change in the given year, in seconds since 1970 on the local clock.
std::int64_t localMomentOf(const PosixRule::Change& change, int year) {
  std::int64_t day = 0;
  if (change.kind == 'J') {
    day = daysFromCivil(year, 1, 1) + change.a - 1;
    // Under 'J' day 60 is March 1 in every year, so in a leap year the days from there on move by
    // one.
    if (isLeap(year) && change.a >= 60) ++day;
  } else if (change.kind == 'D') {
    day = daysFromCivil(year, 1, 1) + change.a;
  } else {
    const std::int64_t first = daysFromCivil(year, change.a, 1);
    // The remainder is negative before 1970; adding 11, which is Thursday's 4 plus 7, keeps the
    // sum positive. Day 0 gives 4.
    const int firstWeekday = static_cast<int>(((first % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    day = first + (change.c - firstWeekday + 7) % 7 + (change.b - 1) * 7;
    const int nextMonth = change.a == 12 ? 1 : change.a + 1;
    const std::int64_t end = daysFromCivil(change.a == 12 ? year + 1 : year, nextMonth, 1);
    // Week 5 can run past the month. For M10.5.0 in 2024, October 1 is a Tuesday, the first Sunday
    // is the 6th, four weeks on is November 3, and one step back gives October 27.
    while (day >= end)
      day -= 7;
  }
  return day * kDay + change.time;
}

}  // namespace

// A text that is no readable rule gives nullopt, which lets offsetAt go on to its table.
std::optional<std::int32_t> posixRuleOffset(const std::string& text, std::int64_t utcSeconds) {
  const auto rule = RuleReader(text).read();
  if (!rule) return std::nullopt;
  if (!rule->daylight) return rule->standard;
  const int year = civilFromDays(floorDiv(utcSeconds + rule->standard, kDay)).year;
  // Daylight time starts on the standard clock and ends on the daylight clock.
  const std::int64_t start = localMomentOf(rule->start, year) - rule->standard;
  // With CET-1CEST,M3.5.0,M10.5.0/3 the end is 03:00 on the daylight clock; less 7200 that is
  // 01:00 UTC.
  const std::int64_t end = localMomentOf(rule->end, year) - *rule->daylight;
  const bool daylight = start < end ? (utcSeconds >= start && utcSeconds < end)
                                    : (utcSeconds < end || utcSeconds >= start);  // southern hemisphere
  return daylight ? *rule->daylight : rule->standard;
}

std::optional<ZoneFile> ZoneFile::read(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return parse(bytes);
}

std::optional<ZoneFile> ZoneFile::parse(const std::string& data) {
  if (data.size() < 44 || data.compare(0, 4, "TZif") != 0) return std::nullopt;
  Bytes in(data, 0);
  auto counts = header(in);
  if (!counts) return std::nullopt;
  std::size_t width = 4;
  // The first block is skipped unread, but its counts are needed to find where the second header
  // starts.
  if (data[4] >= '2') {
    // The version 2 block, with 64-bit times, follows the first one.
    if (!in.has(counts->blockSize(4))) return std::nullopt;
    in.skip(counts->blockSize(4));
    counts = header(in);
    if (!counts) return std::nullopt;
    width = 8;
  }
  // This one check covers all the reads below, up to the footer.
  if (!in.has(counts->blockSize(width))) return std::nullopt;
  ZoneFile zone;
  for (std::uint64_t i = 0; i < counts->time; ++i)
    zone.transitions_.push_back(in.signedBig(width));
  for (std::uint64_t i = 0; i < counts->time; ++i) {
    const auto type = static_cast<std::uint8_t>(in.big(1));
    // offsetAt uses the type as an index into offsets_ without a check, so a type out of range is
    // refused here.
    if (type >= counts->type) return std::nullopt;
    zone.types_.push_back(type);
  }
  for (std::uint64_t i = 0; i < counts->type; ++i) {
    zone.offsets_.push_back(static_cast<std::int32_t>(in.signedBig(4)));
    // The daylight flag and the name index of the record are not used.
    in.skip(2);
  }
  in.skip(counts->chars + counts->leap * (width + 4) + counts->isstd + counts->isut);
  // The footer stands between two newlines. When it is missing or empty, footer_ stays unset and
  // the last transition's offset holds on.
  if (width == 8 && in.has(2) && data[in.at()] == '\n') {
    const std::size_t from = in.at() + 1;
    const std::size_t to = data.find('\n', from);
    if (to != std::string::npos && to > from) zone.footer_ = data.substr(from, to - from);
  }
  return zone;
}

std::int32_t ZoneFile::offsetAt(std::int64_t utcSeconds) const {
  // Before the first transition the first type applies. A zone without transitions follows its
  // footer at all times, if that can be read.
  if (transitions_.empty() || utcSeconds < transitions_.front()) {
    if (transitions_.empty() && footer_)
      if (auto offset = posixRuleOffset(*footer_, utcSeconds)) return *offset;
    return offsets_.front();
  }
  if (utcSeconds >= transitions_.back() && footer_)
    if (auto offset = posixRuleOffset(*footer_, utcSeconds)) return *offset;
  std::size_t index = 0;
  // Stops at the last transition not later than the moment, given ascending times; a transition
  // already counts in its own second.
  while (index + 1 < transitions_.size() && transitions_[index + 1] <= utcSeconds)
    ++index;
  return offsets_[types_[index]];
}

}  // namespace kelvara::platform
