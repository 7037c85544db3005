#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::guard {

// The parent password has few digits, and anyone may call as often as they like. Each wrong one
// in a row makes its count wait longer: a second for the first two, then twice as long each time,
// up to an hour. A parent's slip costs a second or two; one account guessing without pause needs
// decades for six digits. Each count waits on its own: a child's flood keeps the child's account
// waiting, not the parent's. The counts outlive a restart in root's ledger (counts(), restore()).
class GuessBackoff {
 public:
  static constexpr std::int64_t kLongestWaitMs = 3600 * 1000;
  // Kept at most: there are only so many accounts, and ten pairings.
  static constexpr std::size_t kMostCounts = 256;

  // Whose count a guess is on: an account's passwords, a pairing's tokens, or the tokens of no
  // pairing that an account sent (a stranger's made-up ids hold up neither a real phone nor the
  // account's password).
  struct Key {
    enum class Kind { Password, Phone, UnknownPhone };
    Kind kind = Kind::Password;
    std::uint32_t id = 0;  // the uid; for Phone the pairing's id as a number
    auto operator<=>(const Key&) const = default;
  };
  // The wrong ones in a row on one count, as the ledger keeps them.
  struct Count {
    Key key;
    int wrongInARow = 0;
    bool operator==(const Count&) const = default;
  };

  // The wait after this many wrong ones in a row.
  static std::int64_t waitMs(int wrongInARow);

  // How long the next try on key must still wait; 0 when it may go on.
  std::int64_t waitLeftMs(const Key& key, std::int64_t nowMs) const;
  bool refused(const Key& key, std::int64_t nowMs) const { return waitLeftMs(key, nowMs) > 0; }
  // The wait that this wrong one starts.
  std::int64_t wrong(const Key& key, std::int64_t nowMs);
  // Whether key had a count, which is gone now.
  bool right(const Key& key);

  // Oldest change first; restore() keeps that order.
  std::vector<Count> counts() const;
  // The counts a restart finds: each waits its whole wait again from now. No clock is trusted across
  // a restart, and a restart never shortens a wait.
  void restore(const std::vector<Count>& counts, std::int64_t nowMs);

  // "Wrong=" lines of the ledger: password:<uid>:<n>, phone:<id in hex>:<n>, unknown-phone:<uid>:<n>.
  static std::string text(const Count& count);
  static std::optional<Count> fromText(const std::string& text);

 private:
  struct Wait {
    int wrongInARow = 0;
    std::int64_t untilMs = 0;
    std::uint64_t changed = 0;  // the order of the latest change
  };
  void makeRoom();

  std::map<Key, Wait> waits_;
  std::uint64_t changes_ = 0;
};

}  // namespace kelvara::guard
