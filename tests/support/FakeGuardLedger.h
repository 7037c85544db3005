#pragma once

#include "guard/GuardLedger.h"

#include <optional>

namespace kelvara::test {

class FakeGuardLedger : public guard::GuardLedger {
 public:
  std::optional<guard::LedgerRow> load() override { return kept; }
  void keep(const guard::LedgerRow& row) override {
    kept = row;
    ++keeps;
  }
  std::vector<guard::DayRecord> loadHistory() override { return history; }
  void keepHistory(const std::vector<guard::DayRecord>& days) override { history = days; }

  std::optional<guard::LedgerRow> kept;
  std::vector<guard::DayRecord> history;
  int keeps = 0;  // each keep asked for, whether the row changed or not
};

}  // namespace kelvara::test
