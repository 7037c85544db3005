// kelvara-setup.exe install|remove: run by an administrator, or by the MSI as SYSTEM. install
// refuses a folder that users may change, sets aside whatever a user made at the guard's folders
// and makes them anew, puts the parent's password (from standard input) into the guard's ledger,
// makes kelvara-guard.exe (beside this program) a service of LocalSystem started with the machine
// and in safe mode, restarted within a second whenever it ends, that interactive users may only
// query, and starts it; remove stops it with the guard's own control and deletes it with its
// ledger (kept with --keep-ledger, for an upgrade).
#include "BuildSettings.h"
#include "budget/PasswordHash.h"
#include "budget/RemainingTimeText.h"
#include "guard/ParentPasswordSetter.h"
#include "guard/TrustedFolders.h"
#include "guard/store/SqlCipherGuardStore.h"
#include "guard/win32/GuardServiceNames.h"
#include "guard/win32/ServiceFolderRule.h"
#include "guard/win32/SetupAnswers.h"
#include "guard/win32/Win32FolderSystem.h"
#include "guard/win32/Win32GuardLedger.h"
#include "guard/win32/Win32ServiceFolder.h"
#include "guard/win32/Win32StoreNames.h"
#include "platform/win32/CngCrypto.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32Calendar.h"
#include "platform/win32/Win32CommandLauncher.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/Win32KnownFolders.h"

#include <windows.h>

#include <sddl.h>

#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

namespace guard = kelvara::guard;
namespace names = kelvara::guard::service_names;
namespace platform = kelvara::platform;

constexpr DWORD kRestartDelayMs = 1000;
constexpr DWORD kFailureCountResetSeconds = 24 * 3600;
constexpr DWORD kStopWaitMs = 10000;
// The answers are two short lines; more is no answer.
constexpr DWORD kLongestAnswers = 4096;

// Safe mode starts only the services named under these keys: the guard counts there too.
constexpr const wchar_t* kSafeBootKeys[] = {L"SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Minimal\\",
                                            L"SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Network\\"};

constexpr const char* kUsage =
    "usage: kelvara-setup.exe install [GUARD OPTION...] <ANSWERS\n"
    "       kelvara-setup.exe remove [--keep-ledger]\n"
    "  run by an administrator: install sets up and starts the Kelvara guard service\n"
    "  (kelvara-guard.exe beside this program, in a folder only administrators may change);\n"
    "  remove stops and deletes it, with its ledger unless --keep-ledger (an upgrade follows)\n"
    "  ANSWERS: the parent's password (1 to 8 digits) on the first line, the daily budget in\n"
    "  minutes (1 to 999) on the second; asked at a console. No password keeps the ledger's,\n"
    "  and without one there the installation is refused.\n";

int fail(const char* what) {
  const DWORD error = ::GetLastError();
  std::cerr << "kelvara-setup: " << what << ": error " << error
            << (error == ERROR_ACCESS_DENIED ? " (run it as an administrator)" : "") << std::endl;
  return 1;
}

std::wstring ownFolder() {
  wchar_t path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::wstring own(path, length);
  return own.substr(0, own.find_last_of(L"\\/"));
}

// The executable quoted, and the options a test gives, quoted as the C runtime reads them back.
std::wstring commandLine(int argc, wchar_t* argv[]) {
  std::wstring text = L"\"" + ownFolder() + L"\\" + names::kExecutable + L"\"";
  for (int i = 2; i < argc; ++i)
    text += L" " + platform::Win32CommandLauncher::quoteArgument(argv[i]);
  return text;
}

bool setFailureActions(SC_HANDLE service, bool restart) {
  SC_ACTION actions[3];
  for (auto& action : actions)
    action = {restart ? SC_ACTION_RESTART : SC_ACTION_NONE, restart ? kRestartDelayMs : 0};
  SERVICE_FAILURE_ACTIONSW failure{};
  failure.dwResetPeriod = kFailureCountResetSeconds;
  failure.cActions = 3;
  failure.lpsaActions = actions;
  // A guard that ends with an error of its own (not only a crash) is restarted too.
  SERVICE_FAILURE_ACTIONS_FLAG flag{restart ? TRUE : FALSE};
  const auto set = [service](DWORD level, void* value) {
    if (::ChangeServiceConfig2W(service, level, value)) return true;
    // Wine's service manager keeps no failure actions: said, and the installation goes on.
    if (::GetLastError() != ERROR_INVALID_LEVEL) return false;
    std::cerr << "kelvara-setup: this system's service manager keeps no failure actions (level " << level
              << "): the guard is not restarted when it ends" << std::endl;
    return true;
  };
  return set(SERVICE_CONFIG_FAILURE_ACTIONS, &failure) && set(SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag);
}

// The guard's options that name its folders, as the guard reads them.
struct FolderOptions {
  std::string data;
  std::string ledger;
};

FolderOptions folderOptions(int argc, wchar_t* argv[]) {
  const std::string appData = platform::Win32KnownFolders().commonAppData();
  FolderOptions folders{appData + "\\Quillmar", appData + "\\kelvara-guard"};
  for (int i = 2; i + 1 < argc; ++i) {
    const std::wstring_view name = argv[i];
    if (name == L"--data-folder")
      folders.data = platform::toUtf8(argv[++i]);
    else if (name == L"--ledger-folder")
      folders.ledger = platform::toUtf8(argv[++i]);
  }
  return folders;
}

// What SYSTEM starts must be what the administrator installed.
bool folderIsFit() {
  const auto problems = guard::ServiceFolderRule::problems(
      guard::Win32ServiceFolder::rights(ownFolder(), {names::kExecutable, L"kelvara-setup.exe"}),
      guard::Win32ServiceFolder::ownAccount());
  for (const std::string& problem : problems)
    std::cerr << "kelvara-setup: " << problem << std::endl;
  if (problems.empty()) return true;
  std::cerr << "kelvara-setup: users may change what the service would start: install Kelvara in a folder "
               "only administrators may change (Program Files, as its MSI does)"
            << std::endl;
  return false;
}

std::string consoleLine(HANDLE input, const char* prompt, bool hidden) {
  DWORD mode = 0;
  ::GetConsoleMode(input, &mode);
  if (hidden) ::SetConsoleMode(input, mode & ~ENABLE_ECHO_INPUT);
  std::cerr << prompt << std::flush;
  wchar_t buffer[256];
  DWORD read = 0;
  std::wstring text;
  if (::ReadConsoleW(input, buffer, 255, &read, nullptr)) text.assign(buffer, read);
  if (hidden) {
    ::SetConsoleMode(input, mode);
    std::cerr << std::endl;
  }
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r'))
    text.pop_back();
  ::SecureZeroMemory(buffer, sizeof buffer);
  return platform::toUtf8(text);
}

// From a pipe (the MSI's action, a script) the two lines; at a console, asked.
guard::SetupAnswers readAnswers() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input != nullptr && input != INVALID_HANDLE_VALUE && ::GetConsoleMode(input, &mode)) {
    guard::SetupAnswers answers;
    answers.password =
        consoleLine(input, "the parent's password, 1 to 8 digits (Enter: the one set before): ", true);
    if (!answers.password.empty() &&
        consoleLine(input, "the parent's password again: ", true) != answers.password) {
      std::cerr << "kelvara-setup: the two passwords differ" << std::endl;
      answers.password = "-";
      return answers;
    }
    if (!answers.password.empty())
      answers.minutes =
          consoleLine(input, "the daily budget in minutes, 1 to 999 (Enter: as before): ", false);
    return answers;
  }
  std::string text;
  char buffer[512];
  DWORD read = 0;
  while (input != nullptr && input != INVALID_HANDLE_VALUE && text.size() < kLongestAnswers &&
         ::ReadFile(input, buffer, sizeof buffer, &read, nullptr) && read > 0)
    text.append(buffer, read);
  auto answers = guard::SetupAnswers::parse(text);
  ::SecureZeroMemory(text.data(), text.size());
  ::SecureZeroMemory(buffer, sizeof buffer);
  return answers;
}

// The parent's password into the ledger, and the store's Code a token, while no guard runs.
bool setPassword(const FolderOptions& folders, guard::Win32GuardLedger& ledger, guard::SetupAnswers& answers,
                 const std::optional<guard::LedgerRow>& kept) {
  platform::CngCrypto crypto;
  platform::Win32FileSystem files;
  platform::Win32Calendar calendar;
  const kelvara::PasswordHash passwordHash(crypto);
  guard::Win32StoreNames storeNames;
  guard::SqlCipherGuardStore store(folders.data, kelvara::build::kStorePassword, crypto, files, storeNames,
                                   std::cerr);
  // No budget given: the ledger's, or the program's first; never the store's, which users write.
  std::string minutes = answers.minutes;
  if (minutes.empty())
    minutes = std::to_string(kept ? kelvara::remaining_time::minutesOf(kept->row.Settime)
                                  : kelvara::remaining_time::minutesOf(kelvara::remaining_time::kFullBudget));
  using Outcome = guard::ParentPasswordSetter::Outcome;
  const Outcome outcome =
      guard::ParentPasswordSetter(store, ledger, passwordHash, crypto, calendar, std::cerr)
          .set(answers.password, minutes);
  answers.forget();
  // A store not written is put right by the guard from its ledger.
  return outcome == Outcome::Set || outcome == Outcome::StoreNotWritten;
}

void setSafeBoot(bool registered) {
  for (const wchar_t* parent : kSafeBootKeys) {
    const std::wstring key = std::wstring(parent) + names::kName;
    if (!registered) {
      ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
      continue;
    }
    HKEY handle = nullptr;
    static constexpr wchar_t kService[] = L"Service";
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle,
                          nullptr) != ERROR_SUCCESS ||
        ::RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kService),
                         sizeof kService) != ERROR_SUCCESS)
      std::wcerr << L"kelvara-setup: cannot register the guard for safe mode under HKLM\\" << key
                 << L": safe mode does not count" << std::endl;
    if (handle != nullptr) ::RegCloseKey(handle);
  }
}

// Stops a running guard with its own control and waits for it; its failure actions off first,
// so that it is not restarted.
SERVICE_STATUS stopGuard(SC_HANDLE service) {
  setFailureActions(service, false);
  SERVICE_STATUS status{};
  if (::QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED) {
    ::ControlService(service, names::kRemovalControl, &status);
    for (DWORD waited = 0; waited < kStopWaitMs && ::QueryServiceStatus(service, &status) &&
                           status.dwCurrentState != SERVICE_STOPPED;
         waited += 100)
      ::Sleep(100);
  }
  return status;
}

bool setRights(SC_HANDLE service) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(names::kServiceSddl, SDDL_REVISION_1,
                                                              &descriptor, nullptr))
    return false;
  const bool set = ::SetServiceObjectSecurity(service, DACL_SECURITY_INFORMATION, descriptor);
  ::LocalFree(descriptor);
  return set;
}

// The guard's folders under %ProgramData%: whatever a user made there first is set aside, unread.
// The store's folder may be held by a running program (it keeps the store open): the guard sets it
// aside at the machine's next start, before anyone logs on, and leaves it alone until then.
bool prepareFolders(const FolderOptions& options) {
  kelvara::guard::Win32FolderSystem files;
  kelvara::guard::TrustedFolders folders(files, std::cerr);
  if (!folders.prepare(options.ledger, kelvara::guard::FolderUse::Ledger)) return false;
  if (!folders.prepare(options.data, kelvara::guard::FolderUse::Store))
    std::cerr << "kelvara-setup: the store's folder is the guard's after the next start of the machine"
              << std::endl;
  return true;
}

int install(int argc, wchar_t* argv[]) {
  if (!folderIsFit()) return 1;
  const FolderOptions folders = folderOptions(argc, argv);
  if (!prepareFolders(folders)) {
    std::cerr << "kelvara-setup: the guard's folders cannot be made (run it as an administrator)"
              << std::endl;
    return 1;
  }
  guard::SetupAnswers answers = readAnswers();
  guard::Win32FolderSystem folderSystem;
  guard::Win32GuardLedger ledger(folders.ledger, folderSystem, std::cerr);
  if (!ledger.prepare()) {
    std::cerr << "kelvara-setup: the guard's ledger folder " << folders.ledger << " cannot be made"
              << std::endl;
    return 1;
  }
  const std::optional<guard::LedgerRow> kept = ledger.load();
  const auto password = answers.choose(kept && !kept->verifier.empty());
  if (password == guard::SetupAnswers::Password::Invalid) {
    std::cerr << "kelvara-setup: the parent's password must be 1 to 8 digits and the daily budget 1 to 999 "
                 "minutes: nothing was changed"
              << std::endl;
    return 2;
  }
  if (password == guard::SetupAnswers::Password::Refuse) {
    // The store's hash is no password of the parent's: every user may read the store.
    std::cerr << "kelvara-setup: no parent's password given, and the guard holds none: nothing was changed "
                 "(the MSI takes it as PARENTPASSWORD=...)"
              << std::endl;
    return 1;
  }

  const SC_HANDLE manager =
      ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE);
  if (manager == nullptr) return fail("cannot reach the service manager");
  const std::wstring binary = commandLine(argc, argv);
  SC_HANDLE service = ::CreateServiceW(manager, names::kName, names::kDisplayName, SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                       binary.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  if (service == nullptr && ::GetLastError() == ERROR_SERVICE_EXISTS) {
    // Installed before: the same settings again, for a new version's path or options.
    service = ::OpenServiceW(manager, names::kName, SERVICE_ALL_ACCESS);
    if (service != nullptr &&
        !::ChangeServiceConfigW(service, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                binary.c_str(), nullptr, nullptr, nullptr, L"LocalSystem", nullptr,
                                names::kDisplayName)) {
      ::CloseServiceHandle(service);
      service = nullptr;
    }
  }
  if (service == nullptr) {
    const int status = fail("cannot create the service");
    ::CloseServiceHandle(manager);
    return status;
  }
  int status = 0;
  // A running guard would write its own day and password back over the new ones.
  if (password == guard::SetupAnswers::Password::Set) {
    stopGuard(service);
    if (!setPassword(folders, ledger, answers, kept)) status = 1;
  }
  wchar_t text[] = L"Counts the day's time of the Kelvara time limit and powers the machine off at zero.";
  SERVICE_DESCRIPTIONW description{text};
  ::ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &description);
  if (status == 0 && !setFailureActions(service, true))
    status = fail("cannot set the service's restart on failure");
  if (status == 0 && !setRights(service)) status = fail("cannot set the service's rights");
  if (status == 0) setSafeBoot(true);
  if (status == 0 && !::StartServiceW(service, 0, nullptr) &&
      ::GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
    status = fail("cannot start the service");
  if (status == 0)
    std::wcout << L"kelvara-setup: the service " << names::kName << L" runs: " << binary << std::endl;
  ::CloseServiceHandle(service);
  ::CloseServiceHandle(manager);
  return status;
}

// File by file through their handles, the names the guard makes alone: nothing is followed.
void removeLedger() {
  kelvara::guard::Win32FolderSystem files;
  kelvara::guard::TrustedFolders(files, std::cerr)
      .remove(platform::Win32KnownFolders().commonAppData() + "\\kelvara-guard",
              kelvara::guard::FolderUse::Ledger);
}

int remove(bool keepLedger) {
  const SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return fail("cannot reach the service manager");
  const SC_HANDLE service =
      ::OpenServiceW(manager, names::kName,
                     DELETE | SERVICE_CHANGE_CONFIG | SERVICE_QUERY_STATUS | SERVICE_USER_DEFINED_CONTROL);
  if (service == nullptr && ::GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST) {
    // Gone before (a removal that stopped half-way): what it left goes too.
    ::CloseServiceHandle(manager);
    setSafeBoot(false);
    if (!keepLedger) removeLedger();
    std::wcout << L"kelvara-setup: there is no service " << names::kName << std::endl;
    return 0;
  }
  if (service == nullptr) {
    const int status = fail("cannot open the service");
    ::CloseServiceHandle(manager);
    return status;
  }
  const SERVICE_STATUS status = stopGuard(service);
  const bool deleted = ::DeleteService(service) || ::GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE;
  const int result = deleted ? 0 : fail("cannot delete the service");
  ::CloseServiceHandle(service);
  ::CloseServiceHandle(manager);
  if (result == 0) {
    setSafeBoot(false);
    if (status.dwCurrentState == SERVICE_STOPPED && !keepLedger) removeLedger();
    std::wcout << L"kelvara-setup: the service " << names::kName << L" is removed" << std::endl;
  }
  return result;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  const std::wstring_view command = argc >= 2 ? argv[1] : L"";
  if (command == L"install") return install(argc, argv);
  if (command == L"remove" && argc == 2) return remove(false);
  if (command == L"remove" && argc == 3 && std::wstring_view(argv[2]) == L"--keep-ledger")
    return remove(true);
  std::cerr << kUsage;
  return 2;
}
