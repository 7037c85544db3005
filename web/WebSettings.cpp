#include "web/WebSettings.h"

#include <charconv>
#include <sstream>

namespace kelvara::web {

namespace {

// Ports below 1024 need a right the page's unit does not give.
constexpr unsigned kLowestPort = 1024;

std::optional<std::uint16_t> portOf(const std::string& text) {
  unsigned port = 0;
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (fault != std::errc() || end != text.data() + text.size() || port < kLowestPort || port > 65535)
    return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

bool WebSettings::readConfig(const std::string& text, std::string& problem) {
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    line = trimmed(line);
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
    const auto equals = line.find('=');
    const std::string name = trimmed(line.substr(0, equals));
    const std::string value = equals == std::string::npos ? std::string() : trimmed(line.substr(equals + 1));
    if (name == "Port") {
      const auto read = portOf(value);
      if (!read) {
        problem = "line " + std::to_string(number) + ": Port must be a number from 1024 to 65535";
        return false;
      }
      port = *read;
    } else if (name == "Address" && !value.empty()) {
      address = value;
    } else {
      problem = "line " + std::to_string(number) + ": no setting '" + name + "' (Port=, Address=)";
      return false;
    }
  }
  return true;
}

std::optional<WebSettings> WebSettings::fromArguments(const std::vector<std::string>& words,
                                                      WebSettings settings, std::string& problem) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (i + 1 >= words.size()) {
      problem = "no value after " + word;
      return std::nullopt;
    }
    const std::string& value = words[++i];
    if (word == "--port") {
      const auto read = portOf(value);
      if (!read) {
        problem = "--port must be a number from 1024 to 65535";
        return std::nullopt;
      }
      settings.port = *read;
    } else if (word == "--address") {
      settings.address = value;
    } else if (word == "--cert") {
      settings.cert = value;
    } else if (word == "--key") {
      settings.key = value;
    } else if (word == "--config") {
      settings.config = value;
    } else if (word == "--page") {
      settings.pageDir = value;
    } else if (word == "--chart") {
      settings.chartDir = value;
    } else if (word == "--state") {
      settings.stateDir = value;
    } else {
      problem = "no option " + word;
      return std::nullopt;
    }
  }
  return settings;
}

}  // namespace kelvara::web
