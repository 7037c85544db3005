#pragma once

#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kelvara::test {

// A program started by the test and reaped by it; killed at the end if it still runs.
class ChildProcess {
 public:
  // argv0 defaults to the program's path.
  ChildProcess(const std::string& program, std::vector<std::string> arguments, std::string argv0 = {}) {
    std::vector<std::string> argv{argv0.empty() ? program : argv0};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (auto& argument : argv)
      pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execv(program.c_str(), pointers.data());
      ::_exit(127);
    }
  }
  ~ChildProcess() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      wait(std::chrono::seconds(5));
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return pid_; }

  // The wait status once the process ended within timeout; nullopt while it still runs.
  std::optional<int> wait(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        break;
      }
      if (std::chrono::steady_clock::now() > end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
  }

  bool killedBy(int signal, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto status = wait(timeout);
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == signal;
  }

  // Until the program has replaced the forked copy of the test, its name is the test's.
  void waitUntilRunning(const std::string& program) {
    const std::string link = "/proc/" + std::to_string(pid_) + "/exe";
    for (int i = 0; i < 500; ++i) {
      char target[4096];
      const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
      if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == program) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace kelvara::test
