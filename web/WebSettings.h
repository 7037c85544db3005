#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvara::web {

// Where the page listens and what it serves: the configuration file's Port= and Address= first,
// then the command line's --port, --address, --cert, --key, --page, --chart and --state over them.
struct WebSettings {
  std::uint16_t port = 8443;
  std::string address = "0.0.0.0";
  std::string cert;
  std::string key;
  std::string config;
  std::string pageDir;
  std::string chartDir;
  // Where the daemon keeps what it learnt across restarts (the hashes of the tokens the guard took);
  // nothing kept when empty.
  std::string stateDir;

  // The command line over the defaults; the problem in problem and nothing for a bad one.
  static std::optional<WebSettings> fromArguments(const std::vector<std::string>& words, WebSettings defaults,
                                                  std::string& problem);
  // A configuration file's text over these settings: "Name=value" lines, "#" comments, blank lines.
  bool readConfig(const std::string& text, std::string& problem);
};

}  // namespace kelvara::web
