/*
 * Asks at the console when standard input is one, and otherwise reads a line of whatever it is.
 * GetConsoleMode decides, as it fails for a pipe or a file, and the mode it gives is what
 * consoleLine puts back after the line.
 */
#include "parent/win32/ConsolePassword.h"

#include <windows.h>

#include "platform/win32/WideText.h"

#include <cstdio>
#include <iterator>

namespace kelvara::parent {

namespace {

std::optional<std::string> consoleLine(HANDLE console, DWORD mode, const char* prompt) {
  std::fputs(prompt, stderr);
  std::fflush(stderr);
  // Line input without echo; the mode comes back whatever happens.
  ::SetConsoleMode(console, (mode | ENABLE_LINE_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  std::wstring line;
  bool ended = false;
  bool whole = false;
  // A line longer than 128 characters takes several reads, so the newline ends the loop, not the
  // end of a read.
  while (!whole) {
    wchar_t chunk[128];
    DWORD read = 0;
    if (!::ReadConsoleW(console, chunk, static_cast<DWORD>(std::size(chunk)), &read, nullptr) || read == 0) {
      ended = true;
      break;
    }
    for (DWORD i = 0; i < read && !whole; ++i) {
      if (chunk[i] == L'\n')
        whole = true;
      else if (chunk[i] != L'\r')
        line.push_back(chunk[i]);
    }
  }
  ::SetConsoleMode(console, mode);
  std::fputc('\n', stderr);
  // An end of input after some characters still gives those; only an end with none gives nothing.
  if (ended && line.empty()) return std::nullopt;
  // The UTF-8 text has to be made first, since the next call overwrites line.
  const std::string text = platform::toUtf8(line);
  ::SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
  return text;
}

std::optional<std::string> pipedLine() {
  std::string line;
  int c = 0;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n')
    line.push_back(static_cast<char>(c));
  // A carriage return left before the newline would otherwise count as part of the password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (c == EOF && line.empty()) return std::nullopt;
  return line;
}

}  // namespace

std::optional<std::string> askConsolePassword(const char* prompt) {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input != nullptr && input != INVALID_HANDLE_VALUE && ::GetConsoleMode(input, &mode))
    return consoleLine(input, mode, prompt);
  return pipedLine();
}

}  // namespace kelvara::parent
