#pragma once

#include "tests/support/ChildProcess.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kelvara::test {

// The openssl command, as the package's postinst and a parent at a terminal run it: what the code
// under test computes is checked against the command's own word, never the code's.
class OpenSslCommand {
 public:
  static constexpr const char* kProgram = "/usr/bin/openssl";

  // Whether openssl with these arguments ran and exited with 0.
  static bool run(std::vector<std::string> arguments) {
    ChildProcess child(kProgram, std::move(arguments));
    const auto status = child.wait(std::chrono::seconds(60));
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  }

  // A self-signed certificate and its key in folder, named after stem; newkey as openssl req
  // takes it with its options ("ec" and "-pkeyopt ec_paramgen_curve:prime256v1" is the page's).
  static bool makeCertificate(const std::string& folder, const std::string& stem,
                              const std::vector<std::string>& newkey) {
    std::vector<std::string> arguments{"req", "-x509", "-newkey"};
    arguments.insert(arguments.end(), newkey.begin(), newkey.end());
    arguments.insert(arguments.end(), {"-days", "1", "-nodes", "-subj", "/CN=study-pc", "-keyout",
                                       folder + "/" + stem + ".key", "-out", folder + "/" + stem + ".pem"});
    return run(arguments);
  }

  static std::string fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
  }
};

}  // namespace kelvara::test
