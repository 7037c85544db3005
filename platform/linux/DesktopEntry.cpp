#include "platform/linux/DesktopEntry.h"

#include "platform/Utf8Text.h"

#include <sstream>
#include <string_view>

namespace kelvara::platform::desktop_entry {

namespace {

constexpr std::string_view kGroup = "[Desktop Entry]";

bool isWritable(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7f) return false;
  }
  return utf8Characters(text).has_value();
}

// The escapes of the format's string values, which readers undo before the Exec quoting.
std::string escapeString(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      case '\r':
        escaped += "\\r";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// Unknown escapes stay as they are, so that an entry written with single backslashes in its Exec
// quoting is still read.
std::string unescapeString(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      plain += text[i];
      continue;
    }
    switch (text[++i]) {
      case 's':
        plain += ' ';
        break;
      case 'n':
        plain += '\n';
        break;
      case 't':
        plain += '\t';
        break;
      case 'r':
        plain += '\r';
        break;
      case '\\':
        plain += '\\';
        break;
      default:
        plain += '\\';
        plain += text[i];
    }
  }
  return plain;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The value of Exec in the [Desktop Entry] group, with the string escapes undone.
std::optional<std::string> execValue(const std::string& entryText) {
  std::istringstream lines(entryText);
  std::string line;
  bool inGroup = false;
  bool sawGroup = false;
  std::optional<std::string> exec;
  while (std::getline(lines, line)) {
    const std::string_view text = trimmed(line);
    if (text.empty() || text.front() == '#') continue;
    if (text.front() == '[') {
      inGroup = text == kGroup;
      sawGroup = sawGroup || inGroup;
      continue;
    }
    if (!inGroup) continue;
    const auto equals = text.find('=');
    if (equals == std::string_view::npos || trimmed(text.substr(0, equals)) != "Exec") continue;
    exec = unescapeString(trimmed(text.substr(equals + 1)));
  }
  if (!sawGroup) return std::nullopt;
  return exec;
}

// The first argument of an Exec value: double quotes with \" \` \$ \\ inside, and, as the shell
// readers of the format also accept, single quotes and backslashes outside them. "%%" is a
// percent sign; any other field code cannot be part of a program's path.
std::optional<std::string> firstArgument(std::string_view exec) {
  std::string argument;
  std::size_t i = exec.find_first_not_of(" \t");
  if (i == std::string_view::npos) return std::nullopt;
  char quote = 0;
  for (; i < exec.size(); ++i) {
    const char c = exec[i];
    if (c == '%') {
      if (i + 1 == exec.size() || exec[i + 1] != '%') return std::nullopt;
      argument += '%';
      ++i;
    } else if (quote == '"') {
      if (c == '"') {
        quote = 0;
      } else if (c == '\\' && i + 1 < exec.size() &&
                 std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos) {
        argument += exec[++i];
      } else {
        argument += c;
      }
    } else if (quote == '\'') {
      if (c == '\'')
        quote = 0;
      else
        argument += c;
    } else if (c == ' ' || c == '\t') {
      break;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '\\') {
      if (i + 1 == exec.size()) return std::nullopt;
      argument += exec[++i];
    } else {
      argument += c;
    }
  }
  if (quote != 0 || argument.empty()) return std::nullopt;
  return argument;
}

}  // namespace

std::string execArgument(const std::string& argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
    if (c == '%') quoted += '%';
  }
  quoted += '"';
  return escapeString(quoted);
}

std::optional<std::string> forProgram(const std::string& programPath) {
  if (programPath.empty() || !isWritable(programPath)) return std::nullopt;
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Kelvara\n"
         "Comment=Daily time limit for this computer\n"
         "Exec=" +
         execArgument(programPath) +
         "\n"
         "Icon=kelvara\n"
         "Categories=Utility;\n";
}

std::optional<std::string> programOf(const std::string& entryText) {
  const auto exec = execValue(entryText);
  if (!exec) return std::nullopt;
  return firstArgument(*exec);
}

}  // namespace kelvara::platform::desktop_entry
