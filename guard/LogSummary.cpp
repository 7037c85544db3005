#include "guard/LogSummary.h"

#include <ostream>

namespace kelvara::guard {

LogSummary::LogSummary(std::ostream& log) : log_(log) {}

void LogSummary::note(const Kind& kind, const std::string& line, std::int64_t nowMs) {
  auto found = kinds_.find(kind.one);
  if (found == kinds_.end()) {
    if (kinds_.size() >= kMostKinds) {
      ++others_.unwritten;
      return;
    }
    kinds_.emplace(kind.one, Counted{kind, nowMs, 0});
    log_ << "kelvara-guard: " << line << std::endl;
    return;
  }
  Counted& counted = found->second;
  if (counted.unwritten == 0 && nowMs - counted.writtenMs >= kEveryMs) {
    counted.writtenMs = nowMs;
    log_ << "kelvara-guard: " << line << std::endl;
    return;
  }
  ++counted.unwritten;
}

void LogSummary::flush(std::int64_t nowMs) {
  for (auto it = kinds_.begin(); it != kinds_.end();) {
    Counted& counted = it->second;
    if (nowMs - counted.writtenMs < kEveryMs) {
      ++it;
    } else if (counted.unwritten > 0) {
      writeCount(counted.kind, counted.unwritten);
      counted.unwritten = 0;
      counted.writtenMs = nowMs;
      ++it;
    } else {
      // A minute without one: the next is written alone again.
      it = kinds_.erase(it);
    }
  }
  if (others_.unwritten > 0 && nowMs - others_.writtenMs >= kEveryMs) {
    writeCount(others_.kind, others_.unwritten);
    others_.unwritten = 0;
    others_.writtenMs = nowMs;
  }
}

void LogSummary::finish() {
  for (auto& [one, counted] : kinds_)
    if (counted.unwritten > 0) writeCount(counted.kind, counted.unwritten);
  if (others_.unwritten > 0) writeCount(others_.kind, others_.unwritten);
  kinds_.clear();
  others_.unwritten = 0;
}

void LogSummary::writeCount(const Kind& kind, int count) {
  log_ << "kelvara-guard: " << count << " more " << (count == 1 ? kind.one : kind.many)
       << " in the last minute" << std::endl;
}

}  // namespace kelvara::guard
