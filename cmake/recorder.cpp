// Stands in for a system command in development and test builds of the Windows program: records
// the call and does nothing else. One line per call, as the Linux recorder writes it:
// "<seconds since 1970> <name> <arguments>".
#include "platform/win32/WideText.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string ownName() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path);
  name = name.substr(name.find_last_of(L"\\/") + 1);
  if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".exe") == 0) name.resize(name.size() - 4);
  return kelvara::platform::toUtf8(name);
}

std::string now() {
  FILETIME time{};
  ::GetSystemTimeAsFileTime(&time);
  // 100 ns ticks since 1601.
  const unsigned long long ticks =
      (static_cast<unsigned long long>(time.dwHighDateTime) << 32 | time.dwLowDateTime) -
      116444736000000000ULL;
  char text[32];
  std::snprintf(text, sizeof text, "%llu.%09llu", ticks / 10000000ULL, ticks % 10000000ULL * 100ULL);
  return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::string line = now() + " " + ownName() + " ";
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += " ";
    line += kelvara::platform::toUtf8(argv[i]);
  }
  line += "\n";
  const wchar_t* log = _wgetenv(L"KELVARA_RECORDER_LOG");
  const std::wstring fallback = L"" KELVARA_RECORDER_LOG;
  FILE* file = _wfopen(log != nullptr && *log != L'\0' ? log : fallback.c_str(), L"ab");
  if (file == nullptr) return 1;
  std::fputs(line.c_str(), file);
  std::fclose(file);
  return 0;
}
