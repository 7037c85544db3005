#include "guard/TextGuardLedger.h"

#include "guard/LedgerText.h"

#include <ostream>

namespace kelvara::guard {

namespace {

// The count alone is written this often: a restart finds the store's own count as well, and the
// lower of the two goes on.
constexpr std::chrono::seconds kCountEvery{10};

}  // namespace

TextGuardLedger::TextGuardLedger(std::string path, std::string historyPath, std::ostream& log)
    : log_(log), path_(std::move(path)), historyPath_(std::move(historyPath)) {}

std::optional<LedgerRow> TextGuardLedger::load() {
  if (!usable_) return std::nullopt;
  const auto text = readFile(path_);
  if (!text) return std::nullopt;
  auto ledger = LedgerText::row(*text);
  if (!ledger) {
    log_ << "kelvara-guard: " << path_ << " does not read as a ledger: the store is taken as it stands"
         << std::endl;
    return std::nullopt;
  }
  kept_ = ledger;
  return ledger;
}

void TextGuardLedger::keep(const LedgerRow& ledger) {
  if (!usable_) return;
  if (kept_ && LedgerText::sameDay(*kept_, ledger) && kept_->row.Resttime == ledger.row.Resttime) return;
  const bool sync = !kept_ || !LedgerText::sameDay(*kept_, ledger);
  const auto now = std::chrono::steady_clock::now();
  if (!sync && now - writtenAt_ < kCountEvery) return;
  if (!replaceFile(path_, LedgerText::ofRow(ledger), sync)) return;
  writtenAt_ = now;
  kept_ = ledger;
}

std::vector<DayRecord> TextGuardLedger::loadHistory() {
  if (!usable_) return {};
  return LedgerText::history(readFile(historyPath_).value_or(""));
}

void TextGuardLedger::keepHistory(const std::vector<DayRecord>& days) {
  if (!usable_) return;
  replaceFile(historyPath_, LedgerText::ofHistory(days), true);
}

}  // namespace kelvara::guard
