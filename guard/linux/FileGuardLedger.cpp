#include "guard/linux/FileGuardLedger.h"

#include "guard/LedgerText.h"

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
  std::ostringstream text;
  text << in.rdbuf();
  auto ledger = LedgerText::row(text.str());
  if (!ledger) {
    log_ << "kelvara-guard: " << path_ << " does not read as a ledger: the store is taken as it stands"
         << std::endl;
    return std::nullopt;
  }
  kept_ = ledger;
  return ledger;
}

void FileGuardLedger::keep(const LedgerRow& ledger) {
  if (!usable_) return;
  if (kept_ && LedgerText::sameDay(*kept_, ledger) && kept_->row.Resttime == ledger.row.Resttime) return;
  const bool sync = !kept_ || !LedgerText::sameDay(*kept_, ledger);
  const auto now = std::chrono::steady_clock::now();
  if (!sync && now - writtenAt_ < kCountEvery) return;
  if (!replaceFile(path_, LedgerText::ofRow(ledger), sync)) return;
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
  if (!usable_) return {};
  std::ifstream in(historyPath_);
  std::ostringstream text;
  text << in.rdbuf();
  return LedgerText::history(text.str());
}

void FileGuardLedger::keepHistory(const std::vector<DayRecord>& days) {
  if (!usable_) return;
  replaceFile(historyPath_, LedgerText::ofHistory(days), true);
}

}  // namespace kelvara::guard
