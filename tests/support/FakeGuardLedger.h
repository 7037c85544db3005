#pragma once

#include "guard/GuardLedger.h"

#include <optional>

namespace kelvara::test {

class FakeGuardLedger : public guard::GuardLedger {
 public:
  std::optional<guard::LedgerRow> load() override { return kept; }
  void keep(const guard::LedgerRow& row) override { kept = row; }

  std::optional<guard::LedgerRow> kept;
};

}  // namespace kelvara::test
