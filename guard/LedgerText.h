#pragma once

#include "guard/GuardHistory.h"
#include "guard/GuardLedger.h"

#include <optional>
#include <string>
#include <vector>

namespace kelvara::guard {

// The ledger's two files as text, the same on every system: name=value lines for the day, one
// line a day for the history ("yyyy-mm-dd budget used restorations extra", in seconds). Each
// system's ledger writes and reads the files; what they hold is read here.
class LedgerText {
 public:
  static std::string ofRow(const LedgerRow& row);
  // Nothing when it does not read as a ledger.
  static std::optional<LedgerRow> row(const std::string& text);
  // What is written and synced at once, unlike the count alone.
  static bool sameDay(const LedgerRow& a, const LedgerRow& b);

  static std::string ofHistory(const std::vector<DayRecord>& days);
  // The lines that read as days.
  static std::vector<DayRecord> history(const std::string& text);
};

}  // namespace kelvara::guard
