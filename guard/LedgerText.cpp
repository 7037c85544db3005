#include "guard/LedgerText.h"

#include "budget/GuardCode.h"
#include "budget/RemainingTimeText.h"

#include <sstream>

namespace kelvara::guard {

namespace {

constexpr const char* kFields[] = {"Today", "Code", "Settime", "Resttime", "Verifier"};

std::string* fieldOf(LedgerRow& ledger, const std::string& name) {
  if (name == "Today") return &ledger.row.Today;
  if (name == "Code") return &ledger.row.Code;
  if (name == "Settime") return &ledger.row.Settime;
  if (name == "Resttime") return &ledger.row.Resttime;
  if (name == "Verifier") return &ledger.verifier;
  return nullptr;
}

// "1000:alice,1001:bob": login names hold no ':' or ','.
std::string exemptText(const std::map<std::uint32_t, std::string>& exempt) {
  std::string text;
  for (const auto& [uid, name] : exempt)
    text += (text.empty() ? "" : ",") + std::to_string(uid) + ':' + name;
  return text;
}

bool readExempt(const std::string& text, std::map<std::uint32_t, std::string>& exempt) {
  std::istringstream entries(text);
  for (std::string entry; std::getline(entries, entry, ',');) {
    const auto colon = entry.find(':');
    const std::string uid = entry.substr(0, colon);
    if (colon == std::string::npos || uid.empty() || uid.size() > 10 ||
        uid.find_first_not_of("0123456789") != std::string::npos)
      return false;
    exempt[static_cast<std::uint32_t>(std::stoull(uid))] = entry.substr(colon + 1);
  }
  return true;
}

std::optional<std::int64_t> wholeNumber(const std::string& text) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoll(text);
}

std::string zoneName(const std::string& text) {
  if (text.size() > 128) return {};
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return {};
  return text;
}

}  // namespace

bool LedgerText::sameDay(const LedgerRow& a, const LedgerRow& b) {
  return a.row.Today == b.row.Today && a.row.Code == b.row.Code && a.row.Settime == b.row.Settime &&
         a.verifier == b.verifier && a.plan == b.plan && a.exempt == b.exempt && a.pairings == b.pairings &&
         a.dayEndsUtc == b.dayEndsUtc && a.guesses == b.guesses && a.zone == b.zone;
}

std::string LedgerText::ofRow(const LedgerRow& ledger) {
  LedgerRow copy = ledger;
  std::ostringstream text;
  for (const char* name : kFields)
    text << name << '=' << *fieldOf(copy, name) << '\n';
  text << "Plan=" << ledger.plan.text() << '\n'
       << "Exempt=" << exemptText(ledger.exempt) << '\n'
       << "DayEnds=" << ledger.dayEndsUtc << '\n';
  for (const auto& pairing : ledger.pairings)
    text << "Pairing=" << PairedPhones::text(pairing) << '\n';
  for (const auto& count : ledger.guesses)
    text << "Wrong=" << GuessBackoff::text(count) << '\n';
  // None where the system names no zone: such a ledger reads as before.
  if (!ledger.zone.empty()) text << "Zone=" << ledger.zone << '\n';
  return text.str();
}

std::optional<LedgerRow> LedgerText::row(const std::string& text) {
  std::istringstream in(text);
  LedgerRow ledger;
  int found = 0;
  bool verifierFound = false;
  std::optional<WeekPlan> plan;
  bool exemptRead = true;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals);
    if (name == "Plan") plan = WeekPlan::fromText(line.substr(equals + 1));
    if (name == "Exempt") exemptRead = readExempt(line.substr(equals + 1), ledger.exempt);
    // Not read: the day ends with its date in the zone of the guard's start.
    if (name == "DayEnds") ledger.dayEndsUtc = wholeNumber(line.substr(equals + 1)).value_or(0);
    // A zone's name is one line of printable text; one that is not names no zone.
    if (name == "Zone") ledger.zone = zoneName(line.substr(equals + 1));
    if (name == "Pairing") {
      // One that does not read pairs nothing.
      if (auto pairing = PairedPhones::fromText(line.substr(equals + 1))) ledger.pairings.push_back(*pairing);
    }
    if (name == "Wrong" && ledger.guesses.size() < GuessBackoff::kMostCounts) {
      // One that does not read counts nothing: the ledger is root's own, not a child's.
      if (auto count = GuessBackoff::fromText(line.substr(equals + 1))) ledger.guesses.push_back(*count);
    }
    if (std::string* field = fieldOf(ledger, name)) {
      *field = line.substr(equals + 1);
      if (name == "Verifier") {
        verifierFound = true;
      } else {
        ++found;
      }
    }
  }
  if (found != 4 || ledger.row.Code.empty() || !remaining_time::isValid(ledger.row.Settime) ||
      !remaining_time::isValid(ledger.row.Resttime) || !exemptRead)
    return std::nullopt;
  // A ledger from before the week plan: every day has the budget.
  ledger.plan = plan.value_or(WeekPlan(remaining_time::minutesOf(ledger.row.Settime)));
  // A ledger of the guard before tokens keeps the hash itself as the store's Code.
  if (!verifierFound && !guard_code::isGuardCode(ledger.row.Code)) ledger.verifier = ledger.row.Code;
  return ledger;
}

std::string LedgerText::ofHistory(const std::vector<DayRecord>& days) {
  std::ostringstream text;
  for (const auto& day : days)
    text << day.day << ' ' << day.budgetSeconds << ' ' << day.usedSeconds << ' ' << day.restorations << ' '
         << day.extraSeconds << '\n';
  return text.str();
}

std::vector<DayRecord> LedgerText::history(const std::string& text) {
  std::vector<DayRecord> days;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    DayRecord day;
    // The extra time came later: a line without it has none.
    if (fields >> day.day >> day.budgetSeconds >> day.usedSeconds >> day.restorations &&
        day.day.size() == 10 && day.budgetSeconds >= 0 && day.usedSeconds >= 0 && day.restorations >= 0) {
      if (!(fields >> day.extraSeconds) || day.extraSeconds < 0) day.extraSeconds = 0;
      days.push_back(day);
    }
  }
  return days;
}

}  // namespace kelvara::guard
