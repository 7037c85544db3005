#include "guard/linux/LogindSessionTable.h"

#include <algorithm>
#include <set>
#include <utility>

namespace kelvara::guard {

namespace {

constexpr std::size_t kEndsRemembered = 256;

}  // namespace

LogindSessionTable::LogindSessionTable(std::size_t outAtMost)
    : outAtMost_(std::max<std::size_t>(outAtMost, 1)) {}

void LogindSessionTable::callOff() {
  out_.clear();
  urgent_.clear();
  sweep_.clear();
  later_.clear();
  ends_.clear();
  listing_ = false;
  listAgain_ = false;
  for (auto& [path, entry] : entries_) {
    entry.ask = Ask::None;
    entry.asking = 0;
    entry.failures = 0;
  }
}

void LogindSessionTable::restart(std::int64_t nowMs) {
  callOff();
  listFailures_ = 0;
  listAtMs_ = nowMs;
}

void LogindSessionTable::logindChanged(std::int64_t nowMs) {
  listFailures_ = 0;
  listAtMs_ = nowMs;
  // A list already out may be the one that went before.
  listAgain_ = listing_;
}

// Once in a queue a session waits there; what logind just spoke of goes before a list's rest.
void LogindSessionTable::queue(const std::string& path, Entry& entry, bool urgent) {
  if (entry.ask == Ask::Asking) return;  // its answer comes after what logind said meanwhile
  if (entry.ask == Ask::Urgent || (entry.ask == Ask::Queued && !urgent)) return;
  entry.ask = urgent ? Ask::Urgent : Ask::Queued;
  (urgent ? urgent_ : sweep_).push_back(path);
}

void LogindSessionTable::sessionNew(const std::string& id, const std::string& path) {
  auto [found, added] = entries_.try_emplace(path);
  Entry& entry = found->second;
  if (added) entry.order = nextOrder_++;
  entry.session.id = id;
  queue(path, entry, true);
}

void LogindSessionTable::sessionRemoved(const std::string& path) {
  const auto found = entries_.find(path);
  if (found == entries_.end()) return;
  if (found->second.known) changed_ = true;
  entries_.erase(found);
}

void LogindSessionTable::apply(Entry& entry, const Properties& properties) {
  const auto take = [this](auto& value, const auto& said) {
    if (!said || value == *said) return;
    value = *said;
    changed_ = true;
  };
  take(entry.session.active, properties.active);
  take(entry.kind, properties.kind);
  take(entry.session.user, properties.user);
  take(entry.session.uid, properties.uid);
}

void LogindSessionTable::propertiesChanged(const std::string& path, const Properties& changed,
                                           bool invalidated) {
  // A session logind has not spoken of yet: its SessionNew, or the list, brings it.
  const auto found = entries_.find(path);
  if (found == entries_.end()) return;
  Entry& entry = found->second;
  // Until its first answer a session's state is what that answer says, which comes after this.
  if (!entry.known) {
    queue(path, entry, true);
    return;
  }
  apply(entry, changed);
  if (invalidated) queue(path, entry, true);
}

LogindSessionTable::Ending LogindSessionTable::end(const std::string& id, std::int64_t nowMs) {
  const auto done = endedAtMs_.find(id);
  if (done != endedAtMs_.end() && nowMs - done->second < kEndAgainMs) return Ending::Held;
  const Ending ending = done == endedAtMs_.end() ? Ending::First : Ending::Again;
  if (endedAtMs_.size() > kEndsRemembered) endedAtMs_.clear();
  endedAtMs_[id] = nowMs;
  if (std::find(ends_.begin(), ends_.end(), id) == ends_.end()) ends_.push_back(id);
  return ending;
}

LogindSessionTable::Question LogindSessionTable::send(Question::Kind kind, std::string id, std::string path) {
  Question question{nextNumber_++, kind, std::move(id), std::move(path)};
  out_[question.number] = question;
  return question;
}

std::optional<LogindSessionTable::Question> LogindSessionTable::next(std::int64_t nowMs) {
  if (out_.size() >= outAtMost_) return std::nullopt;
  if (!ends_.empty()) {
    std::string id = std::move(ends_.front());
    ends_.pop_front();
    return send(Question::Kind::Terminate, std::move(id), "");
  }
  if (!listing_ && nowMs >= listAtMs_) {
    listing_ = true;
    return send(Question::Kind::List, "", "");
  }
  while (!later_.empty() && later_.begin()->first <= nowMs) {
    const std::string path = std::move(later_.begin()->second);
    later_.erase(later_.begin());
    const auto found = entries_.find(path);
    if (found != entries_.end() && found->second.ask == Ask::Later && found->second.askAtMs <= nowMs)
      queue(path, found->second, false);
  }
  for (auto* line : {&urgent_, &sweep_}) {
    while (!line->empty()) {
      const std::string path = std::move(line->front());
      line->pop_front();
      const auto found = entries_.find(path);
      // Removed meanwhile, or already asked from the other line.
      if (found == entries_.end() || (found->second.ask != Ask::Queued && found->second.ask != Ask::Urgent))
        continue;
      Question question = send(Question::Kind::Properties, found->second.session.id, path);
      found->second.ask = Ask::Asking;
      found->second.asking = question.number;
      return question;
    }
  }
  return std::nullopt;
}

// logind's list is its word on which sessions there are: one it no longer lists is gone. Each
// listed one is asked about again, in case a change of it was never said.
void LogindSessionTable::listAnswered(std::uint64_t number, const std::vector<Listed>& sessions,
                                      std::int64_t nowMs) {
  if (out_.erase(number) == 0) return;
  listing_ = false;
  listFailures_ = 0;
  listAtMs_ = listAgain_ ? nowMs : nowMs + kListEveryMs;
  listAgain_ = false;
  std::set<std::string> listed;
  for (const auto& line : sessions)
    listed.insert(line.path);
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    if (listed.count(entry->first) != 0) {
      ++entry;
      continue;
    }
    if (entry->second.known) changed_ = true;
    entry = entries_.erase(entry);
  }
  for (const auto& line : sessions) {
    auto [found, added] = entries_.try_emplace(line.path);
    Entry& entry = found->second;
    if (added) {
      entry.order = nextOrder_++;
      entry.session.user = line.user;
      entry.session.uid = line.uid;
    }
    entry.session.id = line.id;
    queue(line.path, entry, false);
  }
}

void LogindSessionTable::propertiesAnswered(std::uint64_t number, const Properties& properties,
                                            std::int64_t nowMs) {
  const auto question = out_.find(number);
  if (question == out_.end()) return;
  if (!properties.active || !properties.kind) {
    failed(number, nowMs);
    return;
  }
  const std::string path = question->second.path;
  out_.erase(question);
  const auto found = entries_.find(path);
  if (found == entries_.end() || found->second.asking != number) return;
  Entry& entry = found->second;
  entry.ask = Ask::None;
  entry.asking = 0;
  entry.failures = 0;
  if (!entry.known) changed_ = true;
  entry.known = true;
  apply(entry, properties);
}

void LogindSessionTable::endAnswered(std::uint64_t number) {
  out_.erase(number);
}

std::int64_t LogindSessionTable::waitAfter(int failures) {
  std::int64_t wait = kAgainAfterMs;
  for (int i = 1; i < failures && wait < kAgainAfterAtMostMs; ++i)
    wait *= 2;
  return std::min(wait, kAgainAfterAtMostMs);
}

void LogindSessionTable::failedFor(const Question& question, std::int64_t nowMs) {
  switch (question.kind) {
    case Question::Kind::List:
      listing_ = false;
      listAtMs_ = listAgain_ ? nowMs : nowMs + waitAfter(++listFailures_);
      listAgain_ = false;
      break;
    case Question::Kind::Properties: {
      const auto found = entries_.find(question.path);
      if (found == entries_.end() || found->second.asking != question.number) break;
      Entry& entry = found->second;
      entry.ask = Ask::Later;
      entry.asking = 0;
      entry.askAtMs = nowMs + waitAfter(++entry.failures);
      later_.emplace(entry.askAtMs, question.path);
      break;
    }
    case Question::Kind::Terminate:
      // The time's verdict asks again in a few seconds.
      break;
  }
}

void LogindSessionTable::failed(std::uint64_t number, std::int64_t nowMs) {
  const auto found = out_.find(number);
  if (found == out_.end()) return;
  const Question question = std::move(found->second);
  out_.erase(found);
  failedFor(question, nowMs);
}

const std::vector<UserSession>& LogindSessionTable::sessions() {
  if (!changed_) return given_;
  changed_ = false;
  std::vector<const Entry*> users;
  for (const auto& [path, entry] : entries_)
    if (entry.known && entry.kind == "user") users.push_back(&entry);
  std::sort(users.begin(), users.end(), [](const Entry* a, const Entry* b) { return a->order < b->order; });
  given_.clear();
  for (const Entry* entry : users)
    given_.push_back(entry->session);
  return given_;
}

std::size_t LogindSessionTable::unanswered() const {
  return static_cast<std::size_t>(std::count_if(
      entries_.begin(), entries_.end(), [](const auto& entry) { return entry.second.ask == Ask::Later; }));
}

}  // namespace kelvara::guard
