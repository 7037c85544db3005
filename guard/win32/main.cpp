// kelvara-guard.exe: the Windows service (LocalSystem, started with the machine) beside the
// program. Counts the day's time down on its own clock while a counted session is active, keeps
// the shared store to that count, and powers the machine off at zero, a moment after the program
// would have. kelvara-setup.exe installs it.
#include "BuildSettings.h"
#include "budget/PasswordHash.h"
#include "guard/DeadlineGuardStore.h"
#include "guard/GuardService.h"
#include "guard/SizeBoundLog.h"
#include "guard/TrustedFolders.h"
#include "guard/store/SqlCipherGuardStore.h"
#include "guard/win32/GuardPipe.h"
#include "guard/win32/GuardServiceNames.h"
#include "guard/win32/LoopWatchdog.h"
#include "guard/win32/SessionWatch.h"
#include "guard/win32/TestSessionFile.h"
#include "guard/win32/Win32FolderSystem.h"
#include "guard/win32/Win32GuardDaemon.h"
#include "guard/win32/Win32GuardLedger.h"
#include "guard/win32/Win32StoreNames.h"
#include "guard/win32/WtsSessionSource.h"
#include "platform/win32/CngCrypto.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32Calendar.h"
#include "platform/win32/Win32CommandLauncher.h"
#include "platform/win32/Win32ElapsedClock.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/Win32KnownFolders.h"

#include <windows.h>

#include <wtsapi32.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace {

namespace guard = kelvara::guard;
namespace platform = kelvara::platform;
namespace names = kelvara::guard::service_names;

// The log beside the ledger starts anew before it passes this size, within a run as at its
// start, the one before kept as guard.log.old: the two hold 2 MiB at most.
constexpr std::size_t kLongestLog = 1 << 20;

struct Options {
  std::string data;
  std::string ledger;
  std::wstring pipe = guard::GuardPipe::kName;
  bool console = false;  // in the foreground, without the service manager, until Ctrl+C
};

constexpr const char* kUsage =
    "usage: kelvara-guard.exe [--data-folder FOLDER] [--ledger-folder FOLDER] [--pipe NAME] [--console]\n"
    "  run by the service manager (kelvara-setup.exe install); --console runs it in the foreground\n"
    "  --data-folder FOLDER    the folder of the shared store set.sdb (default %ProgramData%\\Quillmar)\n"
    "  --ledger-folder FOLDER  its own record of the day, SYSTEM's and the Administrators' alone\n"
    "                          (default %ProgramData%\\kelvara-guard)\n";

std::optional<Options> parse(int argc, wchar_t* argv[]) {
  Options options;
  const std::string appData = platform::Win32KnownFolders().commonAppData();
  options.data = appData + "\\Quillmar";
  options.ledger = appData + "\\kelvara-guard";
  for (int i = 1; i < argc; ++i) {
    const std::wstring_view name = argv[i];
    if (name == L"--console") {
      options.console = true;
      continue;
    }
    if (i + 1 >= argc || *argv[i + 1] == L'\0') return std::nullopt;
    const std::wstring value = argv[++i];
    if (name == L"--data-folder") {
      options.data = platform::toUtf8(value);
    } else if (name == L"--ledger-folder") {
      options.ledger = platform::toUtf8(value);
    } else if (name == L"--pipe") {
      options.pipe = value;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

std::string timeOfDay() {
  SYSTEMTIME local{};
  ::GetLocalTime(&local);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", local.wYear, local.wMonth, local.wDay,
                local.wHour, local.wMinute, local.wSecond);
  return text;
}

// A service's standard streams lead nowhere: its log is a file beside the ledger.
std::filesystem::path logPath(const std::string& ledgerFolder) {
  return std::filesystem::path(platform::toWide(ledgerFolder + "\\guard.log"));
}

// The store and all it uses, its own: a call that a child holds on the store's thread may outlive
// the guard's loop.
struct StoreParts {
  StoreParts(const std::string& dataFolder, std::ostream& log)
      : store(dataFolder, kelvara::build::kStorePassword, crypto, files, names, log) {}
  platform::CngCrypto crypto;
  platform::Win32FileSystem files;
  guard::Win32StoreNames names;
  guard::SqlCipherGuardStore store;
};

Options* gOptions = nullptr;
SERVICE_STATUS_HANDLE gStatusHandle = nullptr;
std::atomic<guard::Win32GuardDaemon*> gDaemon{nullptr};
std::atomic<guard::SessionWatch*> gSessions{nullptr};

void report(DWORD state, DWORD exitCode = NO_ERROR) {
  if (gStatusHandle == nullptr) return;
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  // No SERVICE_ACCEPT_STOP: nobody stops the guard through the service manager; the machine's
  // shutdown ends it, and removal sends its own control.
  status.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_SESSIONCHANGE : 0;
  status.dwWin32ExitCode = exitCode;
  status.dwWaitHint = state == SERVICE_START_PENDING ? 10000 : 0;
  ::SetServiceStatus(gStatusHandle, &status);
}

DWORD WINAPI onControl(DWORD control, DWORD /*type*/, void* /*data*/, void* /*context*/) {
  switch (control) {
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    case SERVICE_CONTROL_SESSIONCHANGE:
      // Only a hint to ask again: what counts is what WTS answers.
      if (auto* sessions = gSessions.load()) sessions->changed();
      return NO_ERROR;
    case SERVICE_CONTROL_SHUTDOWN:
    case names::kRemovalControl:
      report(SERVICE_STOP_PENDING);
      if (auto* daemon = gDaemon.load()) daemon->stop();
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

BOOL WINAPI onConsoleControl(DWORD /*event*/) {
  if (auto* daemon = gDaemon.load()) daemon->stop();
  return TRUE;
}

int runGuard(const Options& options, std::ostream& log) {
  platform::CngCrypto crypto;
  platform::Win32Calendar calendar;
  platform::Win32ElapsedClock elapsed;
  platform::Win32CommandLauncher launcher;
  kelvara::PasswordHash passwordHash(crypto);
  guard::Win32FolderSystem folders;
  // The store's folder is the guard's before the store is looked at: one made by anyone else
  // first is set aside. One that cannot be (a file in it held open until the next start of the
  // machine) is not touched at all: the guard's store is then a name where nothing can be made,
  // and the count goes by the ledger alone.
  std::string dataFolder = options.data;
  if (!guard::TrustedFolders(folders, log).prepare(options.data, guard::FolderUse::Store)) {
    dataFolder = options.ledger + "\\no-store";
    log << "kelvara-guard: " << options.data << " is left alone: the count goes by the ledger" << std::endl;
  }
  // Any user may hold the store's file (an oplock, an open without sharing): its calls run off
  // the loop, each waited for a moment at most.
  std::string storePath;
  guard::DeadlineGuardStore store(
      [&](std::ostream& storeLog) {
        auto parts = std::make_shared<StoreParts>(dataFolder, storeLog);
        storePath = parts->store.storePath();
        return std::shared_ptr<guard::GuardStore>(parts, &parts->store);
      },
      log);
  guard::Win32GuardLedger ledger(options.ledger, folders, log);
  ledger.prepare();
  const auto nowMs = [&elapsed] { return elapsed.milliseconds(); };
  guard::GuardService service(store, ledger, passwordHash, crypto, calendar, guard::GuardTimings{}, nowMs,
                              timeOfDay, log);

  guard::WtsSessionSource wts;
  std::vector<guard::SessionSource*> sources{&wts};
  // Test builds only: Wine has no WTS sessions of its own.
  std::optional<guard::TestSessionFile> testSessions;
  if (*kelvara::build::kTestSessionsFile != '\0') {
    testSessions.emplace(kelvara::build::kTestSessionsFile);
    sources.push_back(&*testSessions);
  }
  guard::SessionWatch sessions(sources, log);
  guard::GuardPipe pipe(service, options.pipe, log);
  const auto powerOff = [&launcher] { launcher.startHidden(kelvara::build::kPowerOffCommand); };
  // In a test build a session's end goes to the recorder, never to the real call.
  const auto endSession = [&launcher](const guard::UserSession& session) {
    if (!kelvara::build::kEndSessionCommand.empty()) {
      auto command = kelvara::build::kEndSessionCommand;
      command.push_back(session.id);
      launcher.startHidden(command);
      return;
    }
    ::WTSLogoffSession(WTS_CURRENT_SERVER_HANDLE, std::stoul(session.id), FALSE);
  };
  guard::Win32GuardDaemon daemon(service, pipe, sessions, nowMs, powerOff, endSession, log);
  gSessions = &sessions;
  gDaemon = &daemon;
  log << "kelvara-guard: watching " << storePath << std::endl;
  report(SERVICE_RUNNING);
  int exitCode = 0;
  {
    guard::LoopWatchdog watchdog([&daemon] { return daemon.lastTurnMs(); }, nowMs, log);
    // Running, watched and at the pipe's name before the first look at the store.
    daemon.openPipe();
    service.start();
    exitCode = daemon.run();
  }
  gDaemon = nullptr;
  gSessions = nullptr;
  service.stop();
  log << "kelvara-guard: stopped" << std::endl;
  return exitCode;
}

void WINAPI serviceMain(DWORD /*argc*/, wchar_t** /*argv*/) {
  gStatusHandle = ::RegisterServiceCtrlHandlerExW(names::kName, &onControl, nullptr);
  if (gStatusHandle == nullptr) return;
  report(SERVICE_START_PENDING);
  // The log lives in the ledger's folder, which must be the guard's before anything is written.
  std::ostringstream early;
  guard::Win32FolderSystem folders;
  guard::Win32GuardLedger(gOptions->ledger, folders, early).prepare();
  guard::SizeBoundLog file(logPath(gOptions->ledger), kLongestLog);
  std::ostream log(&file);
  log << early.str() << std::flush;
  const int exitCode = runGuard(*gOptions, log);
  report(SERVICE_STOPPED, exitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR);
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  auto options = parse(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  if (options->console) {
    ::SetConsoleCtrlHandler(&onConsoleControl, TRUE);
    return runGuard(*options, std::cerr);
  }
  gOptions = &*options;
  wchar_t name[] = L"kelvara-guard";
  const SERVICE_TABLE_ENTRYW table[] = {{name, &serviceMain}, {nullptr, nullptr}};
  if (!::StartServiceCtrlDispatcherW(table)) {
    std::cerr << "kelvara-guard: not started by the service manager (error " << ::GetLastError()
              << "): kelvara-setup.exe install sets it up\n"
              << kUsage;
    return 1;
  }
  return 0;
}
