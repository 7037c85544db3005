#include "platform/linux/LinuxProcesses.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>

namespace kelvara::platform {

namespace {

std::string readLink(const std::string& path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return {};
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

int pidOf(std::string_view name) {
  if (name.empty() || name.size() > 9) return -1;
  int pid = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return -1;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

// A process handle that stays with the process even when its number is reused; -1 when the
// kernel has none (before Linux 5.3).
int openProcess(int pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool signalProcess(int handle, int pid, int signal) {
  if (handle >= 0) return ::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0) == 0;
  return ::kill(pid, signal) == 0;
}

}  // namespace

std::string LinuxProcesses::ownExecutablePath() const {
  return readLink("/proc/self/exe");
}

std::string LinuxProcesses::imageNameOf(int pid) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::string path = readLink(link);
  if (path.empty()) return {};
  // An executable deleted while it runs shows as "path (deleted)".
  static constexpr std::string_view kDeleted = " (deleted)";
  struct stat file {};
  if (path.size() > kDeleted.size() && path.ends_with(kDeleted) && ::stat(link.c_str(), &file) == 0 &&
      file.st_nlink == 0)
    path.resize(path.size() - kDeleted.size());
  return path.substr(path.rfind('/') + 1);
}

void LinuxProcesses::terminateByImageName(const std::string& imageName) {
  if (imageName.empty()) return;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return;
  const int self = ::getpid();
  while (const dirent* entry = ::readdir(proc)) {
    const int pid = pidOf(entry->d_name);
    if (pid <= 0 || pid == self) continue;
    const int handle = openProcess(pid);
    // With a handle, the process whose name we read is the one we signal.
    if (imageNameOf(pid) == imageName && (handle < 0 || signalProcess(handle, pid, 0)))
      signalProcess(handle, pid, SIGKILL);
    if (handle >= 0) ::close(handle);
  }
  ::closedir(proc);
}

}  // namespace kelvara::platform
