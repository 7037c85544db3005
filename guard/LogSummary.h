#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

namespace kelvara::guard {

// Lines that come in floods (wrong passwords, tries too soon, tokens of no pairing) reach the
// journal at most once a minute for each kind and account: the first is written at once, the ones
// after it within the minute are counted, and their count is written as one line when the minute
// is over. A flood cannot push the guard's other lines out of the journal.
class LogSummary {
 public:
  static constexpr std::int64_t kEveryMs = 60000;
  // Kinds and accounts counted at once; past them the lines are counted together.
  static constexpr std::size_t kMostKinds = 256;

  // What the lines of one kind and account are, as their count names them, for one and for more:
  // "wrong password from uid 1001", "wrong passwords from uid 1001".
  struct Kind {
    std::string one;
    std::string many;
  };

  explicit LogSummary(std::ostream& log);

  // One more line of kind; line is what is written when it goes alone.
  void note(const Kind& kind, const std::string& line, std::int64_t nowMs);
  // Once a second: the counts of each minute that is over.
  void flush(std::int64_t nowMs);
  // Before the guard ends: every count not written yet.
  void finish();

 private:
  struct Counted {
    Kind kind;
    std::int64_t writtenMs = 0;
    int unwritten = 0;
  };
  void writeCount(const Kind& kind, int count);

  std::ostream& log_;
  std::map<std::string, Counted> kinds_;  // by Kind::one
  Counted others_{{"line of another kind or account", "lines of other kinds and accounts"}};
};

}  // namespace kelvara::guard
