// Started by the Win32 launcher tests in place of a real command: reports how it was started to
// the file named by KELVARA_PROBE_REPORT, once the file "<report>.go" exists, so that a test can
// tell whether its caller waited for it. A window program: a console program started without
// CREATE_NO_WINDOW, as the shell starts it, gets a console host that Wine keeps for a while.
#include "platform/win32/WideText.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

bool waitForFile(const std::wstring& path) {
  for (int i = 0; i < 500; ++i) {
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    ::Sleep(20);
  }
  return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const wchar_t* reportVariable = _wgetenv(L"KELVARA_PROBE_REPORT");
  if (reportVariable == nullptr) return 2;
  const std::wstring report = reportVariable;

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  ::GetStartupInfoW(&startup);
  std::string text = "show=";
  text += (startup.dwFlags & STARTF_USESHOWWINDOW) ? std::to_string(startup.wShowWindow) : "default";
  text += "\ngo=";
  text += waitForFile(report + L".go") ? "seen" : "timeout";
  text += "\n";
  for (int i = 1; i < argc; ++i)
    text += "arg=" + kelvara::platform::toUtf8(argv[i]) + "\n";

  // Written aside and renamed, so the test never reads half a report.
  const std::wstring partial = report + L"." + std::to_wstring(::GetCurrentProcessId()) + L".partial";
  FILE* file = _wfopen(partial.c_str(), L"wb");
  if (file == nullptr) return 1;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  return ::MoveFileExW(partial.c_str(), report.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
