// kelvara-web: the parent's page for a paired phone, over HTTPS, unprivileged. Every answer and
// every change is the guard's, asked over the system bus with the phone's token.
#include "web/LiveToday.h"
#include "web/WebApi.h"
#include "web/WebSettings.h"
#include "web/linux/GuardBusClient.h"
#include "web/linux/WebDaemon.h"
#include "web/linux/WebServer.h"

#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace {

constexpr const char* kUsage =
    "usage: kelvara-web [--config FILE] [--port N] [--address HOST] [--cert FILE] [--key FILE]\n"
    "                   [--page DIR] [--chart DIR]\n"
    "  Serves the parent's page to paired phones over HTTPS. FILE's Port= and Address= (default\n"
    "  " KELVARA_WEB_CONFIG
    ", if there) come first; the options go over them. Without --cert\n"
    "  and --key, cert.pem and key.pem from systemd's credentials folder.\n";

std::int64_t monotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The name the parent knows this computer by on the network. The unit's ProtectHostname= gives
// the service the name it had when it started.
std::string machineName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace

int main(int argc, char* argv[]) {
  using namespace kelvara::web;
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (words.size() == 1 && (words[0] == "--help" || words[0] == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  WebSettings defaults;
  defaults.pageDir = KELVARA_WEB_PAGE_DIR;
  defaults.chartDir = KELVARA_WEB_CHART_DIR;
  defaults.config = KELVARA_WEB_CONFIG;
  if (const char* credentials = std::getenv("CREDENTIALS_DIRECTORY")) {
    defaults.cert = std::string(credentials) + "/cert.pem";
    defaults.key = std::string(credentials) + "/key.pem";
  }
  std::string problem;
  // The file named on the command line, read under the command line's own options.
  auto first = WebSettings::fromArguments(words, defaults, problem);
  if (!first) {
    std::cerr << "kelvara-web: " << problem << "\n" << kUsage;
    return 2;
  }
  defaults.config = first->config;
  if (std::ifstream file(defaults.config); file) {
    std::ostringstream text;
    text << file.rdbuf();
    if (!defaults.readConfig(text.str(), problem)) {
      std::cerr << "kelvara-web: " << defaults.config << ": " << problem << "\n";
      return 2;
    }
  }
  const auto settings = WebSettings::fromArguments(words, defaults, problem);
  if (!settings) return 2;
  if (settings->cert.empty() || settings->key.empty()) {
    std::cerr << "kelvara-web: no certificate: --cert and --key, or systemd's LoadCredential=\n" << kUsage;
    return 2;
  }

  GuardBusClient guard;
  WebApi api(guard, monotonicMs, machineName());
  LiveToday live;
  WebDaemon daemon(api, live);
  if (!daemon.start(problem)) {
    std::cerr << "kelvara-web: " << problem << std::endl;
    return 1;
  }
  WebServer server(api, live, *settings);
  if (!server.bind(problem)) {
    std::cerr << "kelvara-web: " << problem << std::endl;
    return 1;
  }
  std::thread serving([&server] { server.serve(); });
  std::cerr << "kelvara-web: serving https://" << settings->address << ":" << settings->port << "/"
            << std::endl;
  sd_notify(0, "READY=1");
  const int result = daemon.run();
  sd_notify(0, "STOPPING=1");
  server.stop();
  serving.join();
  return result < 0 ? 1 : 0;
}
