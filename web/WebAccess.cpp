#include "web/WebAccess.h"

#include <algorithm>

namespace kelvara::web {

namespace {

bool lowerHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool hexRun(const std::string& text, std::size_t from, std::size_t count) {
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                     text.begin() + static_cast<std::ptrdiff_t>(from + count), lowerHex);
}

}  // namespace

std::int64_t WebAccess::waitMs(const std::string& client, std::int64_t nowMs) const {
  const auto found = waits_.find(client);
  if (found == waits_.end()) {
    // A table full of strangers: a new one waits too, rather than pushing out one that must.
    return waits_.size() >= kMostClients ? kFirstWaitMs : 0;
  }
  return std::max<std::int64_t>(0, found->second.untilMs - nowMs);
}

void WebAccess::wrong(const std::string& client, std::int64_t nowMs) {
  prune(nowMs);
  if (waits_.size() >= kMostClients && !waits_.contains(client)) return;
  Wait& wait = waits_[client];
  if (nowMs - wait.lastWrongMs > kRememberedMs) wait.wrongInARow = 0;
  std::int64_t ms = kFirstWaitMs;
  for (int i = 0; i < wait.wrongInARow && ms < kLongestWaitMs; ++i)
    ms *= 2;
  wait.wrongInARow += 1;
  wait.untilMs = nowMs + std::min(ms, kLongestWaitMs);
  wait.lastWrongMs = nowMs;
}

void WebAccess::right(const std::string& client) {
  waits_.erase(client);
}

bool WebAccess::believed(const std::string& token, std::int64_t nowMs) const {
  const auto found = believedUntilMs_.find(token);
  return found != believedUntilMs_.end() && nowMs < found->second;
}

void WebAccess::believe(const std::string& token, std::int64_t nowMs) {
  std::erase_if(believedUntilMs_, [nowMs](const auto& entry) { return entry.second <= nowMs; });
  believedUntilMs_[token] = nowMs + kBelievedMs;
}

void WebAccess::forget(const std::string& token) {
  believedUntilMs_.erase(token);
}

bool WebAccess::tokenShaped(const std::string& token) {
  constexpr std::size_t kIdAt = 5, kSecretAt = 14, kLength = 78;
  return token.size() == kLength && token.compare(0, kIdAt, "pair$") == 0 && hexRun(token, kIdAt, 8) &&
         token[kSecretAt - 1] == '$' && hexRun(token, kSecretAt, 64);
}

void WebAccess::prune(std::int64_t nowMs) {
  std::erase_if(waits_, [nowMs](const auto& entry) {
    return entry.second.untilMs <= nowMs && nowMs - entry.second.lastWrongMs > kRememberedMs;
  });
}

}  // namespace kelvara::web
