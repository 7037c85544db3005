#include "guard/GuessBackoff.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace kelvara::guard {

namespace {

// Beyond any count a lifetime of hourly guesses reaches; a count read from the ledger stays below it.
constexpr int kMostInARow = 1000000000;

constexpr const char* kPassword = "password";
constexpr const char* kPhone = "phone";
constexpr const char* kUnknownPhone = "unknown-phone";

std::optional<std::uint64_t> numberOf(const std::string& text, int base, std::size_t longest) {
  const char* digits = base == 16 ? "0123456789abcdef" : "0123456789";
  if (text.empty() || text.size() > longest || text.find_first_not_of(digits) != std::string::npos)
    return std::nullopt;
  return std::stoull(text, nullptr, base);
}

}  // namespace

std::int64_t GuessBackoff::waitMs(int wrongInARow) {
  if (wrongInARow <= 2) return 1000;
  return std::min<std::int64_t>(kLongestWaitMs, 1000LL << std::min(wrongInARow - 2, 32));
}

std::int64_t GuessBackoff::waitLeftMs(const Key& key, std::int64_t nowMs) const {
  const auto found = waits_.find(key);
  if (found == waits_.end()) return 0;
  return std::max<std::int64_t>(0, found->second.untilMs - nowMs);
}

// From the end of the check: a slow machine's check must not use up the wait.
std::int64_t GuessBackoff::wrong(const Key& key, std::int64_t nowMs) {
  if (waits_.count(key) == 0) makeRoom();
  Wait& wait = waits_[key];
  wait.wrongInARow = std::min(wait.wrongInARow + 1, kMostInARow);
  wait.untilMs = nowMs + waitMs(wait.wrongInARow);
  wait.changed = ++changes_;
  return wait.untilMs - nowMs;
}

bool GuessBackoff::right(const Key& key) {
  return waits_.erase(key) != 0;
}

// The count that matters least goes: the fewest wrong ones, and of those the oldest. A child's
// long count outlasts any number of short ones.
void GuessBackoff::makeRoom() {
  while (waits_.size() >= kMostCounts) {
    const auto least = std::min_element(waits_.begin(), waits_.end(), [](const auto& a, const auto& b) {
      return a.second.wrongInARow != b.second.wrongInARow ? a.second.wrongInARow < b.second.wrongInARow
                                                          : a.second.changed < b.second.changed;
    });
    waits_.erase(least);
  }
}

std::vector<GuessBackoff::Count> GuessBackoff::counts() const {
  std::vector<std::pair<std::uint64_t, Count>> ordered;
  for (const auto& [key, wait] : waits_)
    ordered.push_back({wait.changed, {key, wait.wrongInARow}});
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Count> counts;
  for (const auto& [changed, count] : ordered)
    counts.push_back(count);
  return counts;
}

void GuessBackoff::restore(const std::vector<Count>& counts, std::int64_t nowMs) {
  waits_.clear();
  changes_ = 0;
  for (const auto& count : counts) {
    if (count.wrongInARow < 1) continue;
    if (waits_.count(count.key) == 0) makeRoom();
    Wait& wait = waits_[count.key];
    wait.wrongInARow = std::min(count.wrongInARow, kMostInARow);
    wait.untilMs = nowMs + waitMs(wait.wrongInARow);
    wait.changed = ++changes_;
  }
}

std::string GuessBackoff::text(const Count& count) {
  std::string id = std::to_string(count.key.id);
  const char* kind = kPassword;
  if (count.key.kind == Key::Kind::Phone) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(count.key.id));
    id = hex;
    kind = kPhone;
  } else if (count.key.kind == Key::Kind::UnknownPhone) {
    kind = kUnknownPhone;
  }
  return std::string(kind) + ':' + id + ':' + std::to_string(count.wrongInARow);
}

std::optional<GuessBackoff::Count> GuessBackoff::fromText(const std::string& text) {
  const auto first = text.find(':');
  const auto second = first == std::string::npos ? first : text.find(':', first + 1);
  if (second == std::string::npos) return std::nullopt;
  const std::string kind = text.substr(0, first);
  Count count;
  if (kind == kPassword) {
    count.key.kind = Key::Kind::Password;
  } else if (kind == kPhone) {
    count.key.kind = Key::Kind::Phone;
  } else if (kind == kUnknownPhone) {
    count.key.kind = Key::Kind::UnknownPhone;
  } else {
    return std::nullopt;
  }
  // A pairing's id is 8 hex digits, as in its token.
  const bool phone = count.key.kind == Key::Kind::Phone;
  const std::string idText = text.substr(first + 1, second - first - 1);
  const auto id = numberOf(idText, phone ? 16 : 10, phone ? 8 : 10);
  const auto wrong = numberOf(text.substr(second + 1), 10, 18);
  if (!id || *id > std::numeric_limits<std::uint32_t>::max() || (phone && idText.size() != 8) || !wrong ||
      *wrong < 1)
    return std::nullopt;
  count.key.id = static_cast<std::uint32_t>(*id);
  count.wrongInARow = static_cast<int>(std::min<std::uint64_t>(*wrong, kMostInARow));
  return count;
}

}  // namespace kelvara::guard
