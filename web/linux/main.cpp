// kelvara-web: the parent's page for a paired phone, over HTTPS, unprivileged. Every answer and
// every change is the guard's, asked over the system bus with the phone's token.
#include "web/LiveToday.h"
#include "web/WebApi.h"
#include "web/WebSettings.h"
#include "web/linux/GuardBusClient.h"
#include "web/linux/WebDaemon.h"
#include "web/linux/WebServer.h"

#include <malloc.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace {

constexpr const char* kUsage =
    "usage: kelvara-web [--config FILE] [--port N] [--address HOST] [--cert FILE] [--key FILE]\n"
    "                   [--page DIR] [--chart DIR] [--state DIR]\n"
    "  Serves the parent's page to paired phones over HTTPS. FILE's Port= and Address= (default\n"
    "  " KELVARA_WEB_CONFIG
    ", if there) come first; the options go over them. Without --cert\n"
    "  and --key, cert.pem and key.pem from systemd's credentials folder; without --state, systemd's\n"
    "  state folder, where the hashes of the tokens the guard took are kept.\n";

// The file of the known tokens' hashes in the state folder.
constexpr const char* kKnownFile = "/phones";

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

std::string sha256Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1) return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < size; ++i) {
    hex.push_back(kDigits[digest[i] >> 4]);
    hex.push_back(kDigits[digest[i] & 0x0f]);
  }
  return hex;
}

std::string fileText(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Written whole and then put in place: a crash leaves the old file or the new one.
void keepFile(const std::string& path, const std::string& text) {
  const std::string written = path + ".new";
  {
    std::ofstream file(written, std::ios::trunc);
    file << text;
    if (!file.flush()) {
      std::cerr << "kelvara-web: cannot write " << written << std::endl;
      return;
    }
  }
  if (std::rename(written.c_str(), path.c_str()) != 0)
    std::cerr << "kelvara-web: cannot keep " << path << std::endl;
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
  if (const char* state = std::getenv("STATE_DIRECTORY")) defaults.stateDir = state;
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

  // Two of glibc's arenas, not eight for each core: the serving threads' short requests would
  // otherwise keep many mostly empty ones.
  mallopt(M_ARENA_MAX, 2);
  umask(0077);

  GuardBusClient guard;
  WebApi api(guard, monotonicMs, sha256Hex, machineName());
  if (!settings->stateDir.empty()) {
    const std::string known = settings->stateDir + kKnownFile;
    api.keepKnown(fileText(known), [known](const std::string& text) { keepFile(known, text); });
  }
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
