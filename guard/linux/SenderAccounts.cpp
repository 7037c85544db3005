#include "guard/linux/SenderAccounts.h"

namespace kelvara::guard {

std::optional<std::uint32_t> SenderAccounts::find(const std::string& name) {
  const auto found = byName_.find(name);
  if (found == byName_.end()) return std::nullopt;
  lastUsed_.splice(lastUsed_.begin(), lastUsed_, found->second.used);
  return found->second.uid;
}

void SenderAccounts::remember(const std::string& name, std::uint32_t uid) {
  if (name.empty() || name.front() != ':' || mostNames_ == 0) return;
  if (const auto found = byName_.find(name); found != byName_.end()) {
    found->second.uid = uid;
    lastUsed_.splice(lastUsed_.begin(), lastUsed_, found->second.used);
    return;
  }
  if (byName_.size() >= mostNames_) {
    byName_.erase(lastUsed_.back());
    lastUsed_.pop_back();
  }
  lastUsed_.push_front(name);
  byName_.emplace(name, Entry{uid, lastUsed_.begin()});
}

void SenderAccounts::forgetAll() {
  byName_.clear();
  lastUsed_.clear();
}

}  // namespace kelvara::guard
