#include "web/WebAccess.h"

#include <algorithm>
#include <sstream>
#include <utility>

namespace kelvara::web {

namespace {

bool lowerHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool hexRun(const std::string& text, std::size_t from, std::size_t count) {
  return from + count <= text.size() &&
         std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                     text.begin() + static_cast<std::ptrdiff_t>(from + count), lowerHex);
}

// Every character compared, wherever the first difference is.
bool sameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

template <typename Map, typename Older>
void dropOldest(Map& map, Older older) {
  map.erase(std::min_element(map.begin(), map.end(), older));
}

}  // namespace

WebAccess::WebAccess(Hash hash) : hash_(std::move(hash)) {}

WebAccess::Decision WebAccess::decide(const std::string& token, std::int64_t nowMs) {
  if (!tokenShaped(token)) return {Verdict::Wrong};
  if (const auto found = believedUntilMs_.find(token);
      found != believedUntilMs_.end() && nowMs < found->second)
    return {Verdict::Believed};
  const std::string pairing = pairingOf(token);
  const std::string hash = hash_(token);
  const auto known = known_.find(pairing);
  if (known != known_.end() && sameText(known->second.hash, hash)) {
    known->second.usedMs = nowMs;
    return {Verdict::Ask};
  }
  if (const auto wait = waits_.find(pairing); wait != waits_.end() && wait->second.untilMs > nowMs)
    return {Verdict::Wait, wait->second.untilMs - nowMs};
  const auto asked = asking_.find(pairing);
  if (asked != asking_.end() && !sameText(asked->second.hash, hash)) return {Verdict::Wait, kFirstWaitMs};
  if (!unknown_.take(nowMs)) return {Verdict::Wait, std::max<std::int64_t>(unknown_.waitMs(nowMs), 1)};
  if (known != known_.end()) {
    wrong(pairing, nowMs);
    return {Verdict::Wrong};
  }
  Asking& asking = asking_[pairing];
  asking.hash = hash;
  ++asking.times;
  return {Verdict::Ask};
}

void WebAccess::checked(const std::string& token, std::optional<bool> right, std::int64_t nowMs) {
  const std::string pairing = pairingOf(token);
  if (const auto asked = asking_.find(pairing); asked != asking_.end() && --asked->second.times <= 0)
    asking_.erase(asked);
  if (!right) return;
  if (*right) {
    know(pairing, hash_(token), nowMs);
    waits_.erase(pairing);
    std::erase_if(believedUntilMs_, [nowMs](const auto& entry) { return entry.second <= nowMs; });
    believedUntilMs_[token] = nowMs + kBelievedMs;
    return;
  }
  revoked(token, nowMs);
  wrong(pairing, nowMs);
}

void WebAccess::revoked(const std::string& token, std::int64_t /*nowMs*/) {
  believedUntilMs_.erase(token);
  const auto known = known_.find(pairingOf(token));
  if (known != known_.end() && sameText(known->second.hash, hash_(token))) {
    known_.erase(known);
    knownChanged_ = true;
  }
}

void WebAccess::wrong(const std::string& pairing, std::int64_t nowMs) {
  if (!waits_.contains(pairing) && waits_.size() >= kMostWaits)
    dropOldest(waits_,
               [](const auto& a, const auto& b) { return a.second.lastWrongMs < b.second.lastWrongMs; });
  Wait& wait = waits_[pairing];
  if (nowMs - wait.lastWrongMs > kRememberedMs) wait.wrongInARow = 0;
  std::int64_t ms = kFirstWaitMs;
  for (int i = 0; i < wait.wrongInARow && ms < kLongestWaitMs; ++i)
    ms *= 2;
  wait.wrongInARow += 1;
  wait.untilMs = nowMs + std::min(ms, kLongestWaitMs);
  wait.lastWrongMs = nowMs;
}

void WebAccess::know(const std::string& pairing, const std::string& hash, std::int64_t nowMs) {
  const auto found = known_.find(pairing);
  if (found != known_.end() && found->second.hash == hash) {
    found->second.usedMs = nowMs;
    return;
  }
  if (found == known_.end() && known_.size() >= kMostKnown)
    dropOldest(known_, [](const auto& a, const auto& b) { return a.second.usedMs < b.second.usedMs; });
  known_[pairing] = Known{hash, nowMs};
  knownChanged_ = true;
}

bool WebAccess::tokenShaped(const std::string& token) {
  constexpr std::size_t kIdAt = 5, kSecretAt = 14, kLength = 78;
  return token.size() == kLength && token.compare(0, kIdAt, "pair$") == 0 && hexRun(token, kIdAt, 8) &&
         token[kSecretAt - 1] == '$' && hexRun(token, kSecretAt, 64);
}

std::string WebAccess::knownText() const {
  std::string text;
  for (const auto& [pairing, known] : known_)
    text += pairing + " " + known.hash + "\n";
  return text;
}

void WebAccess::readKnown(const std::string& text) {
  std::istringstream lines(text);
  std::string pairing, hash;
  // Read at start: none of them used since.
  while (lines >> pairing >> hash && known_.size() < kMostKnown)
    if (hexRun(pairing, 0, 8) && pairing.size() == 8 && !hash.empty()) known_[pairing] = Known{hash, 0};
}

bool WebAccess::takeKnownChanged() {
  return std::exchange(knownChanged_, false);
}

}  // namespace kelvara::web
