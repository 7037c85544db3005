#include "platform/win32/Win32CommandLauncher.h"

#include "platform/win32/WideText.h"

#include <windows.h>

namespace kelvara::platform {

namespace {

std::wstring systemDirectory() {
  wchar_t buffer[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::wstring(buffer, length);
}

bool isSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// "C:\..." or "\\server\share\...": never relative to the current drive or folder.
bool isAbsolute(const std::wstring& path) {
  if (path.size() >= 3 && ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
      path[1] == L':' && isSeparator(path[2]))
    return true;
  return path.size() >= 3 && isSeparator(path[0]) && isSeparator(path[1]);
}

bool isBareName(const std::wstring& name) {
  return !name.empty() && name != L"." && name != L".." && name.find_first_of(L"\\/:") == std::wstring::npos;
}

}  // namespace

Win32CommandLauncher::Win32CommandLauncher() : systemFolder_(systemDirectory()) {}

Win32CommandLauncher::Win32CommandLauncher(std::string systemFolder) : systemFolder_(toWide(systemFolder)) {}

std::wstring Win32CommandLauncher::programPath(const std::string& program) const {
  const std::wstring path = toWide(program);
  // A quote cannot be part of a file name, and would end the program's token on the command line.
  if (path.find(L'"') != std::wstring::npos) return {};
  if (isAbsolute(path)) return path;
  if (isBareName(path) && !systemFolder_.empty()) return systemFolder_ + L"\\" + path;
  return {};
}

std::wstring Win32CommandLauncher::quoteArgument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
    return std::wstring(argument);
  // Backslashes are literal except before a quote: those before a quote, and those before the
  // closing quote, are doubled.
  std::wstring quoted = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < argument.size() && argument[i] == L'\\') {
      ++backslashes;
      ++i;
    }
    if (i == argument.size()) {
      quoted.append(backslashes * 2, L'\\');
      break;
    }
    if (argument[i] == L'"') {
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    quoted.push_back(argument[i]);
  }
  quoted.push_back(L'"');
  return quoted;
}

std::wstring Win32CommandLauncher::commandLineText(const std::wstring& program,
                                                   const std::vector<std::string>& arguments) {
  // The C runtime reads the program's own token up to the next quote, without escapes.
  std::wstring text = L"\"" + program + L"\"";
  for (const auto& argument : arguments) {
    text.push_back(L' ');
    text += quoteArgument(toWide(argument));
  }
  return text;
}

void Win32CommandLauncher::startHidden(const std::vector<std::string>& commandLine) {
  if (commandLine.empty()) return;
  const std::wstring program = programPath(commandLine.front());
  if (program.empty()) return;
  std::wstring text = commandLineText(program, {commandLine.begin() + 1, commandLine.end()});

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  // The program is named explicitly, so CreateProcessW never searches for it; no handle of ours
  // (the session mutex among them) is inherited.
  if (!::CreateProcessW(program.c_str(), text.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process))
    return;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
}

}  // namespace kelvara::platform
