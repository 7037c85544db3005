// Asks the guard service what the program asks of it, through the program's own channel (with its
// check of the pipe's server against the service manager), for the end-to-end tests under Wine:
//   kelvara_guard_pipe_client today          the guard's view of today, "name=value" one a line
//   kelvara_guard_pipe_client pause          the parent password on the first line of standard
//                                            input: the guard's verdict on it, then a window's
//                                            pause over this connection, held until standard
//                                            input ends, and ended with the process
#include "platform/win32/PipeGuardChannel.h"

#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

using kelvara::platform::GuardAnswer;
using kelvara::platform::PipeGuardChannel;

void put(const char* name, const std::string& value) {
  std::printf("%s=%s\n", name, value.c_str());
  std::fflush(stdout);
}

void putToday(PipeGuardChannel& channel) {
  const auto service = PipeGuardChannel::guardServiceProcess();
  put("service_pid", service ? std::to_string(*service) : "none");
  const auto today = channel.today();
  put("guard", today.guard ? "1" : "0");
  if (!today.guard) return;
  put("remaining", std::to_string(today.remainingSeconds));
  put("paused", today.paused ? "1" : "0");
  put("exempt", today.exempt ? "1" : "0");
  put("request_id", std::to_string(today.requestId));
  put("request", today.requestState);
}

const char* nameOf(GuardAnswer answer) {
  switch (answer) {
    case GuardAnswer::Accepted:
      return "accepted";
    case GuardAnswer::WrongPassword:
      return "wrong-password";
    case GuardAnswer::TooSoon:
      return "too-soon";
    case GuardAnswer::NoGuard:
      break;
  }
  return "no-guard";
}

int pause(PipeGuardChannel& channel) {
  std::string password;
  std::getline(std::cin, password);
  const GuardAnswer answer = channel.checkPassword(password).answer;
  put("check", nameOf(answer));
  if (answer != GuardAnswer::Accepted) return 1;
  channel.pauseAccepted(password);
  putToday(channel);
  std::string rest;
  while (std::getline(std::cin, rest)) {
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  // What the channel reports goes to standard error, where the tests look for it.
  PipeGuardChannel channel(std::cerr);
  if (command == L"today" && argc == 2) {
    putToday(channel);
    return 0;
  }
  if (command == L"pause" && argc == 2) return pause(channel);
  std::fputs("usage: kelvara_guard_pipe_client today | pause\n", stderr);
  return 2;
}
