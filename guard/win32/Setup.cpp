// kelvara-setup.exe install|remove: run once by an administrator. install makes kelvara-guard.exe
// (beside this program) a service of LocalSystem started with the machine, restarted within a
// second whenever it ends, that interactive users may only query, and starts it; remove stops it
// with the guard's own control and deletes it with its ledger.
#include "guard/GuardFolders.h"
#include "guard/win32/GuardServiceNames.h"
#include "guard/win32/Win32FolderSystem.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32CommandLauncher.h"
#include "platform/win32/Win32KnownFolders.h"

#include <windows.h>

#include <sddl.h>

#include <iostream>
#include <string>
#include <string_view>

namespace {

namespace names = kelvara::guard::service_names;
namespace platform = kelvara::platform;

constexpr DWORD kRestartDelayMs = 1000;
constexpr DWORD kFailureCountResetSeconds = 24 * 3600;
constexpr DWORD kStopWaitMs = 10000;

constexpr const char* kUsage =
    "usage: kelvara-setup.exe install [GUARD OPTION...]\n"
    "       kelvara-setup.exe remove\n"
    "  run by an administrator: install sets up and starts the Kelvara guard service\n"
    "  (kelvara-guard.exe beside this program); remove stops and deletes it, with its ledger\n";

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
bool prepareFolders() {
  kelvara::guard::Win32FolderSystem files;
  kelvara::guard::GuardFolders folders(files, std::cerr);
  const std::string appData = platform::Win32KnownFolders().commonAppData();
  if (!folders.prepare(appData + "\\kelvara-guard", kelvara::guard::FolderUse::Ledger)) return false;
  if (!folders.prepare(appData + "\\Quillmar", kelvara::guard::FolderUse::Store))
    std::cerr << "kelvara-setup: the store's folder is the guard's after the next start of the machine"
              << std::endl;
  return true;
}

int install(int argc, wchar_t* argv[]) {
  if (!prepareFolders()) {
    std::cerr << "kelvara-setup: the guard's folders cannot be made (run it as an administrator)"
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
  wchar_t text[] = L"Counts the day's time of the Kelvara time limit and powers the machine off at zero.";
  SERVICE_DESCRIPTIONW description{text};
  ::ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &description);
  int status = 0;
  if (!setFailureActions(service, true)) status = fail("cannot set the service's restart on failure");
  if (status == 0 && !setRights(service)) status = fail("cannot set the service's rights");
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
  kelvara::guard::GuardFolders(files, std::cerr)
      .remove(platform::Win32KnownFolders().commonAppData() + "\\kelvara-guard",
              kelvara::guard::FolderUse::Ledger);
}

int remove() {
  const SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return fail("cannot reach the service manager");
  const SC_HANDLE service =
      ::OpenServiceW(manager, names::kName,
                     DELETE | SERVICE_CHANGE_CONFIG | SERVICE_QUERY_STATUS | SERVICE_USER_DEFINED_CONTROL);
  if (service == nullptr) {
    const int status = fail("cannot open the service");
    ::CloseServiceHandle(manager);
    return status;
  }
  // Not restarted once it stops.
  setFailureActions(service, false);
  SERVICE_STATUS status{};
  if (::QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED) {
    ::ControlService(service, names::kRemovalControl, &status);
    for (DWORD waited = 0; waited < kStopWaitMs && ::QueryServiceStatus(service, &status) &&
                           status.dwCurrentState != SERVICE_STOPPED;
         waited += 100)
      ::Sleep(100);
  }
  const bool deleted = ::DeleteService(service) || ::GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE;
  const int result = deleted ? 0 : fail("cannot delete the service");
  ::CloseServiceHandle(service);
  ::CloseServiceHandle(manager);
  if (result == 0) {
    if (status.dwCurrentState == SERVICE_STOPPED) removeLedger();
    std::wcout << L"kelvara-setup: the service " << names::kName << L" is removed" << std::endl;
  }
  return result;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  const std::wstring_view command = argc >= 2 ? argv[1] : L"";
  if (command == L"install") return install(argc, argv);
  if (command == L"remove" && argc == 2) return remove();
  std::cerr << kUsage;
  return 2;
}
