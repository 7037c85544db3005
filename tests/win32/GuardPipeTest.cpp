#include "guard/win32/GuardPipe.h"
#include "guard/win32/WindowsAccounts.h"
#include "guard/wire/PipeFrames.h"
#include "guard/wire/PipeMessage.h"
#include "parent/GuardAccounts.h"
#include "parent/GuardDayPause.h"
#include "parent/GuardExtraTime.h"
#include "parent/GuardHistoryReport.h"
#include "parent/GuardPasswordChange.h"
#include "parent/GuardStatus.h"
#include "parent/GuardWeekPlan.h"
#include "parent/HistoryChart.h"
#include "parent/win32/PipeGuardClient.h"
#include "platform/win32/PipeConnection.h"
#include "platform/win32/PipeGuardChannel.h"
#include "platform/win32/WideText.h"
#include "tests/support/GuardWorld.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kelvara::test {
namespace {

using platform::GuardAnswer;
using platform::GuardToday;
using platform::PipeGuardChannel;
const std::string kPassword = GuardWorld::kPassword;

std::wstring testPipeName() {
  static std::atomic<int> count{0};
  return L"\\\\.\\pipe\\kelvara-guard-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
         std::to_wstring(++count);
}

// The guard service's loop as the service has it, in a thread of its own: the pipe's events and
// a tick a second; and, between them, what the test asks of the guard, so that only this thread
// ever touches the guard.
class PipeServer {
 public:
  PipeServer(GuardWorld& world, std::wstring name,
             guard::GuardPipe::ClientOf clientOf = &guard::GuardPipe::clientOfProcess)
      : world_(world), pipe_(world.service, std::move(name), log_, std::move(clientOf)) {
    opened_ = pipe_.open();
    if (opened_) thread_ = std::thread([this] { loop(); });
  }
  ~PipeServer() {
    if (thread_.joinable()) {
      ::SetEvent(stop_);
      thread_.join();
    }
    ::CloseHandle(stop_);
    ::CloseHandle(jobReady_);
  }
  bool opened() const { return opened_; }

  // Runs job on the guard's thread, after which the pipe tells its news; returns when done.
  void run(const std::function<void(GuardWorld&, guard::GuardPipe&)>& job) {
    const HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back([&, done] {
        job(world_, pipe_);
        pipe_.tick();
        ::SetEvent(done);
      });
    }
    ::SetEvent(jobReady_);
    ::WaitForSingleObject(done, 10000);
    ::CloseHandle(done);
  }
  template <typename T>
  T ask(const std::function<T(GuardWorld&)>& question) {
    T answer{};
    run([&](GuardWorld& world, guard::GuardPipe&) { answer = question(world); });
    return answer;
  }
  // The pipe's log, and the guard's.
  std::string log() {
    return ask<std::string>([this](GuardWorld&) { return log_.str(); });
  }
  std::string serviceLog() {
    return ask<std::string>([](GuardWorld& world) { return world.log.str(); });
  }

 private:
  void loop() {
    ULONGLONG nextTick = ::GetTickCount64() + 1000;
    while (true) {
      std::vector<HANDLE> handles = pipe_.events();
      EXPECT_LE(handles.size(), guard::GuardPipe::kMostEvents);
      handles.push_back(jobReady_);
      handles.push_back(stop_);
      const ULONGLONG now = ::GetTickCount64();
      const DWORD wait = now >= nextTick ? 0 : static_cast<DWORD>(nextTick - now);
      const DWORD signaled =
          ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, wait);
      if (signaled == WAIT_TIMEOUT) {
        pipe_.tick();
        nextTick = ::GetTickCount64() + 1000;
        continue;
      }
      const std::size_t index = signaled - WAIT_OBJECT_0;
      if (index >= handles.size()) return;
      if (handles[index] == stop_) return;
      if (handles[index] == jobReady_) {
        std::vector<std::function<void()>> jobs;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          jobs.swap(jobs_);
        }
        for (auto& job : jobs)
          job();
        continue;
      }
      pipe_.serve(handles[index]);
    }
  }

  GuardWorld& world_;
  std::ostringstream log_;
  guard::GuardPipe pipe_;
  bool opened_ = false;
  HANDLE stop_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE jobReady_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::mutex mutex_;
  std::vector<std::function<void()>> jobs_;
  std::thread thread_;
};

// The window's message loop, until done or the time is up.
bool pumpUntil(const std::function<bool()>& done, DWORD ms = 5000) {
  const ULONGLONG deadline = ::GetTickCount64() + ms;
  while (!done()) {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    if (done()) return true;
    if (::GetTickCount64() > deadline) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

bool underWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

DWORD thisProcess() {
  return ::GetCurrentProcessId();
}

std::uint32_t ownAccount() {
  const auto id = guard::WindowsAccounts::idOfProcess(::GetCurrentProcessId());
  EXPECT_TRUE(id);
  return id.value_or(0);
}

class GuardPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.service.start();
    server = std::make_unique<PipeServer>(world, name);
    ASSERT_TRUE(server->opened());
  }

  // The channel as the program has it, but served by this process: the test's guard.
  std::unique_ptr<PipeGuardChannel> channel() {
    return std::make_unique<PipeGuardChannel>(clientLog, name, &thisProcess);
  }

  PasswordHash hasher{platform::systemCrypto(), 1000};
  GuardWorld world{hasher};
  std::wstring name = testPipeName();
  // A program that follows the guard, and the views it heard: the first is there already.
  std::unique_ptr<PipeGuardChannel> follow(std::vector<GuardToday>& heard) {
    auto follower = channel();
    follower->follow([&heard](const GuardToday& view) { heard.push_back(view); });
    EXPECT_TRUE(pumpUntil([&] { return !heard.empty(); })) << "the day, when following starts";
    return follower;
  }

  std::ostringstream clientLog;
  std::unique_ptr<PipeServer> server;
};

TEST_F(GuardPipeTest, AChecksAnswerAndTheWaitAfterAWrongPassword) {
  auto guard = channel();
  EXPECT_EQ(guard->checkPassword(kPassword).answer, GuardAnswer::Accepted);
  EXPECT_EQ(guard->checkPassword("1").answer, GuardAnswer::WrongPassword);
  const auto tooSoon = guard->checkPassword(kPassword);
  EXPECT_EQ(tooSoon.answer, GuardAnswer::TooSoon) << "the account waits after a wrong guess";
  EXPECT_EQ(tooSoon.waitSeconds, 1) << "and the refusal says how long";
  EXPECT_NE(server->serviceLog().find("a wrong password from uid " + std::to_string(ownAccount())),
            std::string::npos)
      << "the guess counted against the account the system says the caller is: " << server->serviceLog();
  EXPECT_EQ(clientLog.str(), "");
}

TEST_F(GuardPipeTest, TodayAndARequestAreTheCallingAccounts) {
  auto guard = channel();
  const GuardToday before = guard->today();
  EXPECT_TRUE(before.guard);
  EXPECT_EQ(before.remainingSeconds, 600);
  EXPECT_FALSE(before.exempt);

  const auto request = guard->askForTime();
  ASSERT_EQ(request.answer, GuardAnswer::Accepted);
  EXPECT_NE(request.requestId, 0u);
  const std::string account = platform::toUtf8(guard::WindowsAccounts::nameOf(ownAccount()));
  EXPECT_NE(server->ask<std::string>([](GuardWorld& w) { return w.line("request"); }).find("from " + account),
            std::string::npos)
      << "asked by the account's name as the system has it";

  // The account the message never names is the one exempted.
  server->run([&](GuardWorld& w, guard::GuardPipe&) {
    w.service.exempt(GuardWorld::kParent, kPassword, ownAccount(), account);
  });
  const GuardToday after = guard->today();
  EXPECT_TRUE(after.exempt);
  EXPECT_EQ(after.requestId, request.requestId);
  EXPECT_EQ(after.requestState, "open");
}

TEST_F(GuardPipeTest, TheWindowsPauseEndsWhenItsProgramGoes) {
  const auto paused = [&] { return server->ask<bool>([](GuardWorld& w) { return w.service.paused(); }); };
  const auto until = [&](bool state) { return pumpUntil([&] { return paused() == state; }); };

  auto program = channel();
  program->pauseAccepted(kPassword);
  ASSERT_TRUE(until(true));
  program->resumed();
  EXPECT_TRUE(until(false)) << "resumed by the window";

  program->pauseAccepted(kPassword);
  ASSERT_TRUE(until(true));
  EXPECT_EQ(program->checkPassword(kPassword).answer, GuardAnswer::Accepted)
      << "calls go on beside the pause";
  EXPECT_TRUE(paused());
  program.reset();
  EXPECT_TRUE(until(false)) << "the program that paused is gone";

  auto other = channel();
  other->pauseAccepted("1");
  EXPECT_EQ(other->checkPassword(kPassword).answer, GuardAnswer::TooSoon)
      << "the wrong pause counted as a guess";
  EXPECT_FALSE(paused());
}

TEST_F(GuardPipeTest, AFollowerHearsEachChange) {
  std::vector<GuardToday> heard;
  auto follower = follow(heard);
  EXPECT_TRUE(heard.back().guard);
  EXPECT_FALSE(heard.back().paused);

  auto program = channel();
  program->pauseAccepted(kPassword);
  ASSERT_TRUE(pumpUntil([&] { return heard.back().paused; })) << "another program's pause";

  server->run([](GuardWorld& w, guard::GuardPipe&) { w.service.give(GuardWorld::kParent, kPassword, 5); });
  ASSERT_TRUE(pumpUntil([&] { return heard.back().remainingSeconds == 900; })) << "time given";

  // Ended: no more news, and none after the channel is gone.
  const std::size_t count = heard.size();
  follower->follow({});
  program->resumed();
  pumpUntil([] { return false; }, 300);
  EXPECT_EQ(heard.size(), count);
}

TEST_F(GuardPipeTest, AGuardThatRestartsIsFollowedAgain) {
  std::vector<GuardToday> heard;
  auto follower = follow(heard);
  server.reset();
  EXPECT_EQ(follower->today().guard, false) << "no guard meanwhile";
  EXPECT_EQ(follower->checkPassword(kPassword).answer, GuardAnswer::NoGuard);
  server = std::make_unique<PipeServer>(world, name);
  ASSERT_TRUE(server->opened());
  EXPECT_TRUE(pumpUntil([&] { return heard.size() == 2; })) << "the new guard's day, unasked";
  EXPECT_EQ(follower->checkPassword(kPassword).answer, GuardAnswer::Accepted);
}

// A connection's bytes that are no call: only that connection ends; the others go on.
TEST_F(GuardPipeTest, AFrameThatIsNoneEndsOnlyItsConnection) {
  std::vector<GuardToday> heard;
  auto follower = follow(heard);
  auto program = channel();
  ASSERT_EQ(program->checkPassword(kPassword).answer, GuardAnswer::Accepted);

  const auto header = [](std::uint32_t size) {
    return std::string{static_cast<char>(size & 0xFF), static_cast<char>((size >> 8) & 0xFF),
                       static_cast<char>((size >> 16) & 0xFF), static_cast<char>(size >> 24)};
  };
  const auto frame = [&](const std::string& payload) {
    return header(static_cast<std::uint32_t>(payload.size())) + payload;
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"a length past the bound, its bytes never sent", header(guard::PipeFrames::kMostPayload + 1)},
      {"a megabyte", header(1u << 20) + std::string(60000, 'x')},
      {"an empty frame", header(0)},
      {"not UTF-8", frame(std::string("Check\0\xff", 7))},
      {"a call the pipe has not", frame("Give")},
      {"a call short of its fields", frame("Saved")},
      {"an answer's name", frame("Accepted")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::PipeConnection raw;
    const ULONGLONG deadline = ::GetTickCount64() + 3000;
    ASSERT_EQ(raw.open(name, &thisProcess, deadline), platform::PipeConnection::Opened::Connected);
    raw.write(c.bytes, deadline);
    EXPECT_FALSE(raw.read(deadline)) << "no answer, the connection ended";
    EXPECT_LT(::GetTickCount64(), deadline) << "ended by the guard, not by the wait";
  }
  EXPECT_EQ(program->checkPassword(kPassword).answer, GuardAnswer::Accepted)
      << "the program's connection goes on";
  program->pauseAccepted(kPassword);
  EXPECT_TRUE(pumpUntil([&] { return heard.back().paused; })) << "and the follower's";
  EXPECT_NE(server->log().find("sent a frame that is none"), std::string::npos) << server->log();
  EXPECT_NE(server->log().find("sent a message that is none"), std::string::npos) << server->log();
}

// One account holds a third of the pipe's connections at most: the others always find one free.
// (Under Wine every connection is this test's own account: the one beyond the share is ended.)
TEST_F(GuardPipeTest, OneAccountHoldsAThirdOfTheConnectionsAtMost) {
  const std::string today =
      guard::PipeMessage::frame(guard::PipeMessage::Request{guard::PipeMessage::Call::Today, {}});
  const ULONGLONG deadline = ::GetTickCount64() + 5000;
  std::vector<std::unique_ptr<platform::PipeConnection>> held;
  for (std::size_t i = 0; i < guard::GuardPipe::kMostPerAccount; ++i) {
    held.push_back(std::make_unique<platform::PipeConnection>());
    ASSERT_EQ(held.back()->open(name, &thisProcess, deadline), platform::PipeConnection::Opened::Connected)
        << i;
    ASSERT_TRUE(held.back()->write(today, deadline));
    ASSERT_TRUE(held.back()->read(deadline)) << "connection " << i << " is answered";
  }
  for (int i = 0; i < 3; ++i) {
    platform::PipeConnection more;
    if (more.open(name, &thisProcess, deadline) == platform::PipeConnection::Opened::Connected) {
      more.write(today, deadline);
      EXPECT_FALSE(more.read(deadline)) << "one more of the same account's is ended at once";
    }
    EXPECT_LT(::GetTickCount64(), deadline) << "ended by the guard, not by the wait";
  }
  for (auto& connection : held) {
    ASSERT_TRUE(connection->write(today, deadline));
    EXPECT_TRUE(connection->read(deadline)) << "the account's own connections go on";
  }
  const std::string log = server->log();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << "one line for the connections ended: " << log;
  held.pop_back();
  const ULONGLONG again = ::GetTickCount64() + 5000;
  bool answered = false;
  while (!answered && ::GetTickCount64() < again) {
    platform::PipeConnection next;
    answered = next.open(name, &thisProcess, again) == platform::PipeConnection::Opened::Connected &&
               next.write(today, again) && next.read(again);
  }
  EXPECT_TRUE(answered) << "a connection that ended makes room for another";
}

// Who the test's connections are, as the guard is told: under Wine every connection is this
// process's account, so the test names the account (and whether it is an administrator's) of each
// connection before it makes it.
struct Labels {
  std::atomic<std::uint32_t> account{1001};
  std::atomic<bool> administrator{false};
  guard::GuardPipe::ClientOf clientOf() {
    return [this](HANDLE) { return std::optional<guard::PipeSeats::Client>({account, administrator}); };
  }
};

// A connection that asks for the day and is answered: false when the guard ended it at once.
bool answered(platform::PipeConnection& connection, const std::wstring& name, DWORD ms = 3000) {
  const std::string today =
      guard::PipeMessage::frame(guard::PipeMessage::Request{guard::PipeMessage::Call::Today, {}});
  const ULONGLONG deadline = ::GetTickCount64() + ms;
  return connection.open(name, &thisProcess, deadline) == platform::PipeConnection::Opened::Connected &&
         connection.write(today, deadline) && connection.read(deadline);
}

// Standard accounts that hold every connection they may (a child's, a sibling's, a guest's),
// however many more they try: the parent's command is answered all the same.
TEST_F(GuardPipeTest, TheParentsCommandIsAnsweredWhileTheStandardAccountsHoldAllTheyMay) {
  server.reset();  // one guard on the world at a time
  Labels labels;
  const std::wstring bounded = testPipeName();
  PipeServer guard(world, bounded, labels.clientOf());
  ASSERT_TRUE(guard.opened());
  const std::size_t open = guard::GuardPipe::kMostInstances - guard::GuardPipe::kReservedForAdministrators;
  std::vector<std::unique_ptr<platform::PipeConnection>> held;
  for (const std::uint32_t account : {1001u, 1002u, 1003u}) {
    labels.account = account;
    for (int tries = 0; tries < static_cast<int>(guard::GuardPipe::kMostPerAccount) + 3; ++tries) {
      auto connection = std::make_unique<platform::PipeConnection>();
      if (answered(*connection, bounded)) held.push_back(std::move(connection));
    }
    EXPECT_EQ(held.size(), std::min(open, guard::GuardPipe::kMostPerAccount * (account - 1000)))
        << "account " << account << ": its share, or what the others left of the open seats";
  }
  ASSERT_EQ(held.size(), open);

  labels.account = 1000;
  labels.administrator = true;
  std::ostringstream err;
  std::ostringstream out;
  parent::PipeGuardClient parentsCommand(err, bounded, &thisProcess);
  EXPECT_EQ(parent::printGuardStatus(parentsCommand, out), 0) << err.str();
  EXPECT_NE(out.str().find("remaining: "), std::string::npos) << out.str();
  for (auto& connection : held) {
    const std::string today =
        guard::PipeMessage::frame(guard::PipeMessage::Request{guard::PipeMessage::Call::Today, {}});
    const ULONGLONG deadline = ::GetTickCount64() + 3000;
    ASSERT_TRUE(connection->write(today, deadline));
    EXPECT_TRUE(connection->read(deadline)) << "the standard accounts' own connections go on";
  }
  const std::string log = guard.log();
  for (const char* account : {"account 1001", "account 1002", "account 1003"})
    EXPECT_NE(log.find(account), std::string::npos) << "its refusals said: " << log;
  EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 4) << "a line for each account and kind: " << log;
}

// A connection that says nothing, or leaves its message half sent, is ended when 5 s of the
// guard's clock have passed; one that talks stays.
TEST_F(GuardPipeTest, AQuietConnectionIsEnded) {
  server.reset();  // one guard on the world at a time
  Labels labels;
  const std::wstring quiet = testPipeName();
  PipeServer guard(world, quiet, labels.clientOf());
  ASSERT_TRUE(guard.opened());
  platform::PipeConnection talker;
  ASSERT_TRUE(answered(talker, quiet));
  const ULONGLONG deadline = ::GetTickCount64() + 3000;
  platform::PipeConnection silent;
  ASSERT_EQ(silent.open(quiet, &thisProcess, deadline), platform::PipeConnection::Opened::Connected);
  platform::PipeConnection halfSent;
  ASSERT_EQ(halfSent.open(quiet, &thisProcess, deadline), platform::PipeConnection::Opened::Connected);
  const std::string today =
      guard::PipeMessage::frame(guard::PipeMessage::Request{guard::PipeMessage::Call::Today, {}});
  ASSERT_TRUE(halfSent.write(today.substr(0, today.size() - 1), deadline));
  // The half frame reaches the guard before its clock moves: a round trip of the talker's.
  ASSERT_TRUE(talker.write(today, deadline) && talker.read(deadline));
  guard.run([](GuardWorld& w, guard::GuardPipe&) { w.nowMs += guard::GuardPipe::kQuietMs; });
  EXPECT_FALSE(silent.read(deadline)) << "ended";
  EXPECT_FALSE(halfSent.read(deadline)) << "ended";
  EXPECT_LT(::GetTickCount64(), deadline) << "ended by the guard, not by the wait";
  ASSERT_TRUE(talker.write(today, deadline));
  EXPECT_TRUE(talker.read(deadline)) << "the one that talks goes on";
  EXPECT_NE(guard.log().find("sent no whole message within 5 s"), std::string::npos) << guard.log();
}

// The guard restarts, and another process serves its name in the gap: the parent's command asks
// that one nothing and waits for the guard, which is back a moment later.
TEST_F(GuardPipeTest, TheParentsCommandWaitsForTheGuardOverARestartsGap) {
  server.reset();
  std::atomic<bool> guardUp{false};
  const HANDLE squatter = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                             PIPE_TYPE_BYTE | PIPE_WAIT, 4, 4096, 4096, 0, nullptr);
  ASSERT_NE(squatter, INVALID_HANDLE_VALUE);
  OVERLAPPED connect{};
  connect.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::ConnectNamedPipe(squatter, &connect);
  std::thread restart([&] {
    ::Sleep(1000);
    ::CancelIoEx(squatter, nullptr);
    ::CloseHandle(squatter);
    server = std::make_unique<PipeServer>(world, name);
    guardUp = true;
  });
  std::ostringstream err;
  // The service manager names the guard's process once it runs again.
  parent::PipeGuardClient guard(
      err, name, [&] { return guardUp ? std::optional<DWORD>(::GetCurrentProcessId()) : std::nullopt; },
      [] { return true; });
  const bool present = guard.present();
  restart.join();
  ::CloseHandle(connect.hEvent);
  ASSERT_TRUE(present) << err.str();
  std::ostringstream out;
  EXPECT_EQ(parent::printGuardStatus(guard, out), 0) << err.str();
  EXPECT_NE(out.str().find("remaining: "), std::string::npos) << out.str();
  EXPECT_EQ(err.str(), "") << "nothing said of the gap";
}

// A guard that takes the calls and answers none: each call that waits is no guard after a few
// seconds, and the announcements wait for no answer.
TEST_F(GuardPipeTest, AGuardThatDoesNotAnswerIsNoGuard) {
  name = testPipeName();
  const HANDLE silent = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 4, 4096, 4096, 0, nullptr);
  ASSERT_NE(silent, INVALID_HANDLE_VALUE);
  OVERLAPPED connect{};
  connect.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::ConnectNamedPipe(silent, &connect);
  auto guard = channel();
  guard->pauseAccepted(kPassword);
  guard->resumed();
  EXPECT_EQ(guard->checkPassword(kPassword).answer, GuardAnswer::NoGuard);
  ::CancelIoEx(silent, nullptr);
  ::CloseHandle(silent);
  ::CloseHandle(connect.hEvent);
}

TEST_F(GuardPipeTest, OnlyTheExpectedServerIsTheGuard) {
  const struct {
    const char* name;
    PipeGuardChannel::ExpectedServer expected;
    bool logged;
  } cases[] = {
      {"another process", [] { return std::optional<DWORD>(::GetCurrentProcessId() + 4); }, true},
      {"no service running", [] { return std::optional<DWORD>(); }, true},
      {"the service manager's answer, without a service of the guard's name",
       &PipeGuardChannel::guardServiceProcess, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream log;
    PipeGuardChannel guard(log, name, c.expected);
    EXPECT_EQ(guard.checkPassword(kPassword).answer, GuardAnswer::NoGuard);
    EXPECT_FALSE(guard.today().guard);
    EXPECT_EQ(guard.askForTime().answer, GuardAnswer::NoGuard);
    guard.pauseAccepted(kPassword);
    EXPECT_NE(log.str().find("not the guard service"), std::string::npos) << log.str();
    EXPECT_EQ(log.str().find(kPassword), std::string::npos) << "no password in the log";
  }
  EXPECT_FALSE(server->ask<bool>([](GuardWorld& w) { return w.service.paused(); }))
      << "nothing was said to it";

  std::ostringstream log;
  PipeGuardChannel nobody(log, testPipeName(), &thisProcess);
  EXPECT_EQ(nobody.checkPassword(kPassword).answer, GuardAnswer::NoGuard);
  EXPECT_EQ(log.str(), "") << "no guard is the usual answer, said to no one";
}

// Wine checks no access rights and, in Wine 8, makes a "first" instance of a name that has
// instances already: there the descriptor is read back as written, and what it refuses (a
// standard user's new instance, a remote client, a second first instance) is Windows' to enforce.
TEST_F(GuardPipeTest, ThePipesNameIsTheGuardsAlone) {
  std::ostringstream log;
  if (!underWine()) {
    guard::GuardPipe second(world.service, name, log);
    EXPECT_FALSE(second.open()) << "the name is taken";
    EXPECT_NE(log.str().find("another process holds its name"), std::string::npos) << log.str();
  }

  const HANDLE client =
      ::CreateFileW(name.c_str(), GENERIC_READ | FILE_WRITE_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(::GetSecurityInfo(client, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing inherited";
  ASSERT_NE(dacl, nullptr);
  struct Entry {
    const wchar_t* sid;
    DWORD mask;
  };
  // Read and write for the users, without FILE_CREATE_PIPE_INSTANCE.
  const Entry expected[] = {{L"S-1-5-18", FILE_ALL_ACCESS},
                            {L"S-1-5-32-544", FILE_GENERIC_READ | FILE_WRITE_DATA},
                            {L"S-1-5-4", FILE_GENERIC_READ | FILE_WRITE_DATA}};
  ASSERT_EQ(dacl->AceCount, 3u);
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, i, &ace));
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    wchar_t* sid = nullptr;
    ASSERT_TRUE(::ConvertSidToStringSidW(const_cast<DWORD*>(&allowed->SidStart), &sid));
    EXPECT_EQ(std::wstring(sid), expected[i].sid);
    ::LocalFree(sid);
    EXPECT_EQ(allowed->Mask, expected[i].mask) << i;
    EXPECT_EQ(allowed->Mask & FILE_CREATE_PIPE_INSTANCE, i == 0 ? FILE_CREATE_PIPE_INSTANCE : 0u);
  }
  ::LocalFree(descriptor);
  ::CloseHandle(client);
}

TEST(WindowsAccountsTest, AnAccountIsItsRidAndBack) {
  const auto own = guard::WindowsAccounts::idOfProcess(::GetCurrentProcessId());
  ASSERT_TRUE(own);
  HANDLE token = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  EXPECT_EQ(guard::WindowsAccounts::idOfToken(token), own);
  ::CloseHandle(token);

  const std::wstring name = guard::WindowsAccounts::nameOf(*own);
  EXPECT_NE(name.rfind(L"account ", 0), 0u) << "the system names the account: " << platform::toUtf8(name);
  std::wstring found;
  EXPECT_EQ(guard::WindowsAccounts::idOfName(name, &found), own);
  EXPECT_EQ(found, name);
  EXPECT_EQ(guard::WindowsAccounts::nameOf(4242424), L"account 4242424");
  EXPECT_FALSE(guard::WindowsAccounts::idOfName(L"no-such-account-of-kelvara"));
  EXPECT_FALSE(guard::WindowsAccounts::idOfName(L""));
  EXPECT_FALSE(guard::WindowsAccounts::idOfName(L"Administrators")) << "a group is no user";

  PSID sid = nullptr;
  ASSERT_TRUE(::ConvertStringSidToSidW(L"S-1-5-21-1-2-3-1001", &sid));
  EXPECT_EQ(guard::WindowsAccounts::idOfSid(sid), 1001u);
  ::LocalFree(sid);
}

TEST_F(GuardPipeTest, TheParentsCommandGivesRefusesAndPausesWithThePassword) {
  using guard::PipeMessage;
  using Call = PipeMessage::Call;
  std::ostringstream err;
  parent::PipeGuardClient guard(err, name, &thisProcess);
  ASSERT_TRUE(guard.present());
  const auto state = [&] {
    return server->ask<std::string>([](GuardWorld& w) { return w.remaining() + " " + w.line("request"); });
  };
  // The program's request, answered by the parent's command.
  auto program = channel();
  ASSERT_EQ(program->askForTime().answer, GuardAnswer::Accepted);
  const struct {
    const char* name;
    PipeMessage::Request call;
    int status;  // the command's exit status on what the guard answered
    const char* after;
  } cases[] = {
      {"a wrong password", {Call::Give, {"1", "15"}}, 3, "010:00 open"},
      {"the right one too soon after it", {Call::Give, {kPassword, "15"}}, 3, "010:00 open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(guard.call(c.call));
    EXPECT_EQ(guard.failed("x"), c.status);
    EXPECT_EQ(state().substr(0, std::string(c.after).size()), c.after);
  }
  // The wait after a wrong password passes.
  server->run([](GuardWorld& w, guard::GuardPipe&) { w.nowMs += 2000; });
  std::ostringstream out;
  ASSERT_TRUE(guard.call({Call::Give, {kPassword, "15"}}));
  EXPECT_EQ(state().substr(0, 22), "025:00 given 15 minute");
  EXPECT_FALSE(guard.call({Call::Refuse, {kPassword}})) << "no request open";
  EXPECT_EQ(guard.failed("no request"), 2);
  EXPECT_TRUE(guard.call({Call::PauseDay, {kPassword}}));
  EXPECT_EQ(parent::printGuardStatus(guard, out), 0);
  EXPECT_NE(out.str().find("paused: yes, until resumed or the day ends"), std::string::npos) << out.str();
  EXPECT_EQ(parent::resumeCount(guard, out), 0);
  EXPECT_NE(out.str().find("the count goes on\nleft today: 025:00\n"), std::string::npos) << out.str();
  EXPECT_NE(err.str().find("wrong password"), std::string::npos) << err.str();
  EXPECT_EQ(err.str().find(kPassword), std::string::npos) << "no password said";
}

// History, the plan, exempt accounts and a new password: the Linux command's, over the real pipe and
// the system's own account of this process's user.
TEST_F(GuardPipeTest, TheParentsCommandReadsTheDaysAndSetsThePlanTheAccountsAndThePassword) {
  std::ostringstream err;
  std::ostringstream out;
  parent::PipeGuardClient guard(err, name, &thisProcess);
  std::deque<std::string> typed;
  const parent::AskPassword ask = [&typed](const char*) -> std::optional<std::string> {
    if (typed.empty()) return std::nullopt;
    std::string line = typed.front();
    typed.pop_front();
    return line;
  };
  const auto line = [this](const std::string& field) {
    return server->ask<std::string>([field](GuardWorld& w) { return w.line(field); });
  };

  server->run([](GuardWorld& w, guard::GuardPipe&) { w.seconds(90); });
  const auto days =
      server->ask<std::vector<guard::DayRecord>>([](GuardWorld& w) { return w.service.history(7); });
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].usedSeconds, 90);
  EXPECT_EQ(parent::printGuardHistory(guard, 7, out), 0);
  EXPECT_EQ(out.str(), parent::historyChart(days));

  // The world's day is a Tuesday: the weekend's budget leaves today's.
  typed = {kPassword};
  out.str("");
  EXPECT_EQ(parent::setWeekPlan(guard, 45, {6, 7}, ask, out, err), 0) << err.str();
  EXPECT_EQ(line("plan"), "mon 10, tue 10, wed 10, thu 10, fri 10, sat 45, sun 45");
  EXPECT_NE(out.str().find("sun   45 min\nleft today: 008:30\n"), std::string::npos) << out.str();
  out.str("");
  EXPECT_EQ(parent::printWeekPlan(guard, out), 0);
  EXPECT_EQ(out.str().rfind("mon   10 min", 0), 0u) << out.str();

  const std::uint32_t own = ownAccount();
  const std::string me = platform::toUtf8(guard::WindowsAccounts::nameOf(own));
  typed = {kPassword};
  EXPECT_EQ(parent::setAccountExempt(guard, me, true, ask, out, err), 0) << err.str();
  EXPECT_EQ(line("exempt accounts"), me + " (uid " + std::to_string(own) + ")");
  typed = {kPassword};
  EXPECT_EQ(parent::setAccountExempt(guard, me, false, ask, out, err), 0) << err.str();
  EXPECT_EQ(line("exempt accounts"), "none");
  typed = {kPassword};
  EXPECT_EQ(parent::setAccountExempt(guard, "no-such-account-of-kelvara", true, ask, out, err), 2);
  EXPECT_NE(err.str().find("no account on this machine is named 'no-such-account-of-kelvara'"),
            std::string::npos)
      << err.str();
  typed = {kPassword};
  EXPECT_EQ(parent::setAccountExempt(guard, "Administrators", true, ask, out, err), 2)
      << "a group is no user";
  EXPECT_EQ(line("exempt accounts"), "none");

  typed = {kPassword, "1234", "1234"};
  out.str("");
  EXPECT_EQ(parent::changeGuardPassword(guard, ask, out, err), 0) << err.str();
  EXPECT_EQ(out.str(), "the parent password is changed\n");
  typed = {"1234"};
  EXPECT_EQ(parent::giveExtraTime(guard, 5, ask, out, err), 0) << "the new password gives: " << err.str();
  typed = {kPassword};
  EXPECT_EQ(parent::pauseDay(guard, ask, out, err), 3) << "the old one no longer";
  EXPECT_EQ(err.str().find(kPassword), std::string::npos) << "no password said";
}

TEST_F(GuardPipeTest, TheParentsCommandAsksOnlyTheExpectedServer) {
  std::ostringstream err;
  parent::PipeGuardClient guard(err, name, [] { return std::optional<DWORD>(::GetCurrentProcessId() + 4); });
  EXPECT_FALSE(guard.present());
  EXPECT_NE(err.str().find("not the kelvara-guard service"), std::string::npos) << err.str();
  EXPECT_FALSE(guard.call({guard::PipeMessage::Call::PauseDay, {kPassword}}));
  EXPECT_EQ(guard.failed("x"), 1);
  EXPECT_FALSE(server->ask<bool>([](GuardWorld& w) { return w.service.paused(); }))
      << "nothing was said to it";
  std::ostringstream out;
  EXPECT_EQ(parent::printGuardStatus(guard, out), 1);
  EXPECT_EQ(out.str(), "");

  std::ostringstream nobody;
  parent::PipeGuardClient none(nobody, testPipeName(), &thisProcess);
  EXPECT_FALSE(none.present());
  EXPECT_NE(nobody.str().find("no guard answers (is the kelvara-guard service running?)"), std::string::npos);
}

}  // namespace
}  // namespace kelvara::test
