/*
 * Reads one line of a password from a stream. At a terminal it prompts and turns the echo off for
 * that line; from anything else it reads in silence.
 */
#include "parent/PasswordPrompt.h"

#include <termios.h>
#include <unistd.h>

#include <ostream>

namespace kelvara::parent {

std::optional<std::string> askPassword(const char* prompt, std::FILE* in, std::FILE* out) {
  const int fd = ::fileno(in);
  termios before{};
  // The settings must be readable too: before is what the terminal gets back, so without it the
  // echo is left alone.
  const bool terminal = ::isatty(fd) && ::tcgetattr(fd, &before) == 0;
  if (terminal) {
    std::fputs(prompt, out);
    std::fflush(out);
    termios quiet = before;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  std::string line;
  int c = 0;
  while ((c = std::fgetc(in)) != EOF && c != '\n')
    line.push_back(static_cast<char>(c));
  if (terminal) {
    ::tcsetattr(fd, TCSAFLUSH, &before);
    std::fputc('\n', out);
  }
  // Enter alone gives an empty password, not nothing, and a last line without its newline still
  // counts.
  if (c == EOF && line.empty()) return std::nullopt;
  return line;
}

std::optional<std::string> askParentPassword(std::FILE* in, std::FILE* prompts, std::ostream& err) {
  auto password = askPassword("parent password: ", in, prompts);
  if (!password) err << "kelvara: no password given\n";
  return password;
}

}  // namespace kelvara::parent
