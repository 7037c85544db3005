#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

namespace kelvara::guard {

// The account behind each bus name that called, as the bus daemon said it: asking the daemon is
// a round trip that holds up every other call, so it is asked once a name. A unique name (":1.42")
// is never given again while the bus daemon runs, so what it said stays true; only the bus's end
// (a new connection) forgets it all. The names least lately used go first beyond kMostNames.
class SenderAccounts {
 public:
  // More than the bus daemon lets connect at once (max_completed_connections, 2048).
  static constexpr std::size_t kMostNames = 4096;

  explicit SenderAccounts(std::size_t mostNames = kMostNames) : mostNames_(mostNames) {}

  std::optional<std::uint32_t> find(const std::string& name);
  // Only a unique name is kept: a well-known one may pass to another connection.
  void remember(const std::string& name, std::uint32_t uid);
  void forgetAll();
  std::size_t size() const { return byName_.size(); }

 private:
  struct Entry {
    std::uint32_t uid = 0;
    std::list<std::string>::iterator used;
  };
  std::size_t mostNames_;
  std::list<std::string> lastUsed_;  // the latest first
  std::unordered_map<std::string, Entry> byName_;
};

}  // namespace kelvara::guard
