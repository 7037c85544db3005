#include "web/ConnectionBook.h"

#include "web/PeerHost.h"

#include <algorithm>

namespace kelvara::web {

bool ConnectionBook::closable(const Entry& entry) const {
  return !entry.trusted && (entry.state == State::Waiting || entry.state == State::Flushing);
}

bool ConnectionBook::open(Id id, const std::string& address, std::int64_t nowMs,
                          std::vector<Id>& closeFirst) {
  closeFirst.clear();
  if (from(address) >= kMostPerAddress) return false;
  if (entries_.size() >= kMost) {
    std::map<std::string, std::size_t> closableBy;
    for (const auto& [_, entry] : entries_)
      if (closable(entry)) ++closableBy[entry.host];
    if (closableBy.empty()) return false;
    const std::string crowded =
        std::max_element(closableBy.begin(), closableBy.end(), [](const auto& a, const auto& b) {
          return a.second < b.second;
        })->first;
    auto stalest = entries_.end();
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry)
      if (entry->second.host == crowded && closable(entry->second) &&
          (stalest == entries_.end() || entry->second.sinceMs < stalest->second.sinceMs))
        stalest = entry;
    closeFirst.push_back(stalest->first);
    entries_.erase(stalest);
  }
  entries_[id] = Entry{address, PeerHost::of(address), State::Waiting, nowMs, nowMs + kHeadMs};
  return true;
}

void ConnectionBook::heard(Id id, std::int64_t nowMs) {
  const auto found = entries_.find(id);
  if (found == entries_.end() || found->second.state != State::Waiting || found->second.heard) return;
  found->second.heard = true;
  found->second.dueMs = std::min(found->second.dueMs, nowMs + kHeadMs);
}

void ConnectionBook::serving(Id id) {
  if (const auto found = entries_.find(id); found != entries_.end()) found->second.state = State::Serving;
}

void ConnectionBook::flushing(Id id, std::int64_t nowMs) {
  const auto found = entries_.find(id);
  if (found == entries_.end() || found->second.state != State::Serving) return;
  found->second.state = State::Flushing;
  found->second.sinceMs = nowMs;
  found->second.dueMs = nowMs + kFlushMs;
}

void ConnectionBook::closing(Id id, std::int64_t nowMs) {
  const auto found = entries_.find(id);
  if (found == entries_.end()) return;
  found->second.state = State::Flushing;
  found->second.sinceMs = nowMs;
  found->second.dueMs = nowMs + kLingerMs;
}

void ConnectionBook::waiting(Id id, std::int64_t nowMs) {
  const auto found = entries_.find(id);
  if (found == entries_.end()) return;
  Entry& entry = found->second;
  entry.state = State::Waiting;
  entry.sinceMs = nowMs;
  entry.dueMs = nowMs + (entry.trusted ? kTrustedIdleMs : kIdleMs);
  entry.heard = false;
}

void ConnectionBook::streaming(Id id) {
  if (const auto found = entries_.find(id); found != entries_.end()) found->second.state = State::Streaming;
}

void ConnectionBook::trust(Id id) {
  if (const auto found = entries_.find(id); found != entries_.end()) found->second.trusted = true;
}

void ConnectionBook::close(Id id) {
  entries_.erase(id);
}

std::vector<ConnectionBook::Id> ConnectionBook::due(std::int64_t nowMs) const {
  std::vector<Id> late;
  for (const auto& [id, entry] : entries_)
    if ((entry.state == State::Waiting || entry.state == State::Flushing) && entry.dueMs <= nowMs)
      late.push_back(id);
  return late;
}

std::size_t ConnectionBook::from(const std::string& address) const {
  return static_cast<std::size_t>(std::count_if(
      entries_.begin(), entries_.end(), [&](const auto& entry) { return entry.second.address == address; }));
}

}  // namespace kelvara::web
