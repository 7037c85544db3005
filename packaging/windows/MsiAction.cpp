// kelvara-msi-action.dll: the MSI's deferred action that installs the guard. It runs as SYSTEM
// and gets, as its CustomActionData, kelvara-setup.exe's path, the parent's password and the
// daily budget; it gives the password to kelvara-setup.exe install on standard input, never on a
// command line that others may read, and puts the setup's words into the installation's log
// (and, when it fails, before the person installing).
#include <windows.h>

#include <msi.h>
#include <msiquery.h>

#include <string>

namespace {

constexpr DWORD kSetupWaitMs = 120000;
// Shown with an OK button to whoever installs, and logged.
constexpr auto kError = static_cast<INSTALLMESSAGE>(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR);

std::wstring property(MSIHANDLE install, const wchar_t* name) {
  DWORD size = 0;
  wchar_t empty[1] = L"";
  if (::MsiGetPropertyW(install, name, empty, &size) != ERROR_MORE_DATA) return L"";
  std::wstring value(size + 1, L'\0');
  size = static_cast<DWORD>(value.size());
  if (::MsiGetPropertyW(install, name, value.data(), &size) != ERROR_SUCCESS) return L"";
  value.resize(size);
  return value;
}

void say(MSIHANDLE install, INSTALLMESSAGE kind, const std::wstring& text) {
  PMSIHANDLE record = ::MsiCreateRecord(1);
  ::MsiRecordSetStringW(record, 0, text.c_str());
  ::MsiProcessMessage(install, kind, record);
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) return "";
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string converted(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(), size,
                        nullptr, nullptr);
  return converted;
}

std::wstring wide(const std::string& text) {
  if (text.empty()) return L"";
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring converted(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(), size);
  return converted;
}

// Runs the setup with the answers on its standard input; its output, both streams, comes back.
DWORD runSetup(const std::wstring& setup, const std::string& answers, std::string& output) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE inputRead = nullptr, inputWrite = nullptr, outputRead = nullptr, outputWrite = nullptr;
  if (!::CreatePipe(&inputRead, &inputWrite, &inherited, 0)) return ::GetLastError();
  if (!::CreatePipe(&outputRead, &outputWrite, &inherited, 0)) {
    ::CloseHandle(inputRead);
    ::CloseHandle(inputWrite);
    return ::GetLastError();
  }
  ::SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inputRead;
  startup.hStdOutput = outputWrite;
  startup.hStdError = outputWrite;
  std::wstring command = L"\"" + setup + L"\" install";
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessW(setup.c_str(), command.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
  const DWORD startError = ::GetLastError();
  ::CloseHandle(inputRead);
  ::CloseHandle(outputWrite);
  if (!started) {
    ::CloseHandle(inputWrite);
    ::CloseHandle(outputRead);
    return startError;
  }
  DWORD written = 0;
  ::WriteFile(inputWrite, answers.data(), static_cast<DWORD>(answers.size()), &written, nullptr);
  ::CloseHandle(inputWrite);
  char buffer[1024];
  DWORD read = 0;
  while (output.size() < 65536 && ::ReadFile(outputRead, buffer, sizeof buffer, &read, nullptr) && read > 0)
    output.append(buffer, read);
  ::CloseHandle(outputRead);
  DWORD exitCode = ERROR_INSTALL_FAILURE;
  if (::WaitForSingleObject(process.hProcess, kSetupWaitMs) == WAIT_OBJECT_0)
    ::GetExitCodeProcess(process.hProcess, &exitCode);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  return exitCode;
}

}  // namespace

// CustomActionData: "SETUP|PASSWORD|MINUTES" ('|' is in no path, no password and no budget).
extern "C" __declspec(dllexport) UINT __stdcall InstallGuard(MSIHANDLE install) {
  std::wstring data = property(install, L"CustomActionData");
  const auto first = data.find(L'|');
  const auto second = first == std::wstring::npos ? std::wstring::npos : data.find(L'|', first + 1);
  if (second == std::wstring::npos) {
    say(install, kError, L"Kelvara: the installation's action got no setup to run.");
    return ERROR_INSTALL_FAILURE;
  }
  const std::wstring setup = data.substr(0, first);
  std::string answers =
      utf8(data.substr(first + 1, second - first - 1)) + "\n" + utf8(data.substr(second + 1)) + "\n";
  ::SecureZeroMemory(data.data(), data.size() * sizeof(wchar_t));
  std::string output;
  const DWORD status = runSetup(setup, answers, output);
  ::SecureZeroMemory(answers.data(), answers.size());
  const std::wstring words = wide(output);
  say(install, INSTALLMESSAGE_INFO,
      L"Kelvara: " + setup + L" install: " + std::to_wstring(status) + L"\r\n" + words);
  if (status == 0) return ERROR_SUCCESS;
  say(install, kError, L"Kelvara's guard was not installed:\r\n" + words);
  return ERROR_INSTALL_FAILURE;
}
