#include "guard/linux/FileGuardLedger.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>

namespace kelvara::guard {

namespace {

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
    : TextGuardLedger(folder + "/ledger", folder + "/history", log),
      folder_(std::move(folder)),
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

std::optional<std::string> FileGuardLedger::readFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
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

}  // namespace kelvara::guard
