/*
 * Switches a systemd unit on or off in a fixed order: the guard must be present, then take the
 * password, and only then is the caller's user id looked at and systemctl run. A caller who is not
 * root thus has the password checked too, and gets the command to run instead. A step that fails
 * ends the command with its own status.
 */
#include "parent/GuardWebSwitch.h"

#include "parent/GuardClient.h"
#include "parent/PasswordPrompt.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

extern char** environ;

namespace kelvara::parent {

namespace {

constexpr const char* kUnit = "kelvara-web.service";

// systemctl from its fixed path (a recorder in builds for development and tests), never looked up
// in the caller's search path, with no shell between.
int runSystemctl(const char* verb, std::ostream& err) {
  // argv points into the strings of words, so words must stay alive and unchanged until the spawn.
  std::vector<std::string> words{KELVARA_SYSTEMCTL, verb, "--now", kUnit};
  std::vector<char*> argv;
  for (auto& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  // posix_spawn returns its error number instead of setting errno, which is why strerror gets
  // spawned.
  const int spawned = posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ);
  if (spawned != 0) {
    err << "kelvara: cannot run " << KELVARA_SYSTEMCTL << ": " << std::strerror(spawned) << "\n";
    return 1;
  }
  int status = 0;
  // A signal may interrupt the wait; without the retry status would still be 0, which reads as
  // success.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    err << "kelvara: systemctl " << verb << " --now " << kUnit << " failed\n";
    return 1;
  }
  return 0;
}

}  // namespace

int switchWebPage(bool on, std::FILE* in, std::FILE* prompts, std::ostream& out, std::ostream& err) {
  GuardClient guard(err);
  if (!guard.present()) return 1;
  const auto password = askParentPassword(in, prompts, err);
  if (!password) return 2;
  // Only the arrival of a reply counts: its content is not read, and the reference is dropped at
  // once.
  sd_bus_message* reply = guard.call("Check", "s", password->c_str());
  if (reply == nullptr) return guard.failed("it did not take the password");
  sd_bus_message_unref(reply);
  const char* verb = on ? "enable" : "disable";
  if (geteuid() != 0) {
    err << "kelvara: the password is right, but only root may turn the phone page " << (on ? "on" : "off")
        << "; as root, run:\n  systemctl " << verb << " --now " << kUnit << "\n";
    return 4;
  }
  if (const int failed = runSystemctl(verb, err)) return failed;
  out << (on ? "the phone page is on: pair a phone with `kelvara pair`\n" : "the phone page is off\n");
  return 0;
}

}  // namespace kelvara::parent
