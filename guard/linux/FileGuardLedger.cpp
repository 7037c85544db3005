#include "guard/linux/FileGuardLedger.h"

#include "budget/GuardCode.h"
#include "budget/RemainingTimeText.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>

namespace kelvara::guard {

namespace {

// The count alone is written this often: a restart finds the store's own count as well, and the
// lower of the two goes on.
constexpr std::chrono::seconds kCountEvery{10};

constexpr const char* kFields[] = {"Today", "Code", "Settime", "Resttime", "Verifier"};

std::string* fieldOf(LedgerRow& ledger, const std::string& name) {
  if (name == "Today") return &ledger.row.Today;
  if (name == "Code") return &ledger.row.Code;
  if (name == "Settime") return &ledger.row.Settime;
  if (name == "Resttime") return &ledger.row.Resttime;
  if (name == "Verifier") return &ledger.verifier;
  return nullptr;
}

bool sameDay(const LedgerRow& a, const LedgerRow& b) {
  return a.row.Today == b.row.Today && a.row.Code == b.row.Code && a.row.Settime == b.row.Settime &&
         a.verifier == b.verifier && a.plan == b.plan && a.exempt == b.exempt && a.pairings == b.pairings;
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

bool writeAll(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

FileGuardLedger::FileGuardLedger(std::string folder, std::ostream& log)
    : folder_(std::move(folder)),
      path_(folder_ + "/ledger"),
      historyPath_(folder_ + "/history"),
      log_(log),
      writing_(log) {}

bool FileGuardLedger::prepare() {
  ::mkdir(folder_.c_str(), 0700);
  struct stat status {};
  if (::lstat(folder_.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
      ::chmod(folder_.c_str(), 0700) != 0) {
    log_ << "kelvara-guard: " << folder_ << " cannot be the ledger's folder: a store that is changed by hand "
         << "cannot be put back" << std::endl;
    return usable_ = false;
  }
  return usable_ = true;
}

std::optional<LedgerRow> FileGuardLedger::load() {
  if (!usable_) return std::nullopt;
  std::ifstream in(path_);
  if (!in) return std::nullopt;
  LedgerRow ledger;
  int found = 0;
  bool verifierFound = false;
  std::optional<WeekPlan> plan;
  bool exemptRead = true;
  for (std::string line; std::getline(in, line);) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals);
    if (name == "Plan") plan = WeekPlan::fromText(line.substr(equals + 1));
    if (name == "Exempt") exemptRead = readExempt(line.substr(equals + 1), ledger.exempt);
    if (name == "Pairing") {
      // One that does not read pairs nothing.
      if (auto pairing = PairedPhones::fromText(line.substr(equals + 1))) ledger.pairings.push_back(*pairing);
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
      !remaining_time::isValid(ledger.row.Resttime) || !exemptRead) {
    log_ << "kelvara-guard: " << path_ << " does not read as a ledger: the store is taken as it stands"
         << std::endl;
    return std::nullopt;
  }
  // A ledger from before the week plan: every day has the budget.
  ledger.plan = plan.value_or(WeekPlan(remaining_time::minutesOf(ledger.row.Settime)));
  // A ledger of the guard before tokens keeps the hash itself as the store's Code.
  if (!verifierFound && !guard_code::isGuardCode(ledger.row.Code)) ledger.verifier = ledger.row.Code;
  kept_ = ledger;
  return ledger;
}

void FileGuardLedger::keep(const LedgerRow& ledger) {
  if (!usable_) return;
  if (kept_ && sameDay(*kept_, ledger) && kept_->row.Resttime == ledger.row.Resttime) return;
  const bool sync = !kept_ || !sameDay(*kept_, ledger);
  const auto now = std::chrono::steady_clock::now();
  if (!sync && now - writtenAt_ < kCountEvery) return;
  LedgerRow copy = ledger;
  std::ostringstream text;
  for (const char* name : kFields)
    text << name << '=' << *fieldOf(copy, name) << '\n';
  text << "Plan=" << ledger.plan.text() << '\n' << "Exempt=" << exemptText(ledger.exempt) << '\n';
  for (const auto& pairing : ledger.pairings)
    text << "Pairing=" << PairedPhones::text(pairing) << '\n';
  if (!replaceFile(path_, text.str(), sync)) return;
  writtenAt_ = now;
  kept_ = ledger;
}

// Through a new file renamed over the old one: a crash leaves the one or the other, whole.
bool FileGuardLedger::replaceFile(const std::string& path, const std::string& text, bool sync) {
  const std::string temporary = path + ".new";
  ::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool written = fd >= 0 && writeAll(fd, text) && (!sync || ::fdatasync(fd) == 0);
  if (fd >= 0) ::close(fd);
  written = written && ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!written) {
    writing_.set("cannot write " + path + ": " + std::strerror(errno));
    ::unlink(temporary.c_str());
    return false;
  }
  writing_.clear();
  if (sync) {
    const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      ::fsync(folder);
      ::close(folder);
    }
  }
  return true;
}

std::vector<DayRecord> FileGuardLedger::loadHistory() {
  std::vector<DayRecord> days;
  if (!usable_) return days;
  std::ifstream in(historyPath_);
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

void FileGuardLedger::keepHistory(const std::vector<DayRecord>& days) {
  if (!usable_) return;
  std::ostringstream text;
  for (const auto& day : days)
    text << day.day << ' ' << day.budgetSeconds << ' ' << day.usedSeconds << ' ' << day.restorations << ' '
         << day.extraSeconds << '\n';
  replaceFile(historyPath_, text.str(), true);
}

}  // namespace kelvara::guard
