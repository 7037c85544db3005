#include "web/WebSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvara::web {
namespace {

TEST(WebSettingsTest, TheFileThenTheCommandLine) {
  const struct {
    const char* name;
    std::string file;
    std::vector<std::string> words;
    bool good;
    std::uint16_t port;
    std::string address;
  } cases[] = {
      {"defaults", "", {}, true, 8443, "0.0.0.0"},
      {"the file", "# the phone page\nPort=9443\n\nAddress = 192.168.1.2\n", {}, true, 9443, "192.168.1.2"},
      {"the command line over the file",
       "Port=9443\n",
       {"--port", "10443", "--address", "::"},
       true,
       10443,
       "::"},
      {"a low port", "Port=443\n", {}, false, 0, ""},
      {"no number", "Port=eighty\n", {}, false, 0, ""},
      {"too high", "Port=65536\n", {}, false, 0, ""},
      {"an unknown setting", "Listen=1\n", {}, false, 0, ""},
      {"a low port on the command line", "", {"--port", "80"}, false, 0, ""},
      {"no value", "", {"--port"}, false, 0, ""},
      {"an unknown option", "", {"--root", "/"}, false, 0, ""},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    WebSettings settings;
    std::string problem;
    bool good = settings.readConfig(testCase.file, problem);
    std::optional<WebSettings> read;
    if (good) read = WebSettings::fromArguments(testCase.words, settings, problem);
    good = good && read.has_value();
    EXPECT_EQ(good, testCase.good) << problem;
    EXPECT_EQ(problem.empty(), testCase.good);
    if (good) {
      EXPECT_EQ(read->port, testCase.port);
      EXPECT_EQ(read->address, testCase.address);
    }
  }
}

TEST(WebSettingsTest, TheCertificateKeyAndFolders) {
  std::string problem;
  const auto read = WebSettings::fromArguments({"--cert", "/c.pem", "--key", "/k.pem", "--page", "/p",
                                                "--chart", "/j", "--config", "/w.conf", "--state", "/s"},
                                               {}, problem);
  ASSERT_TRUE(read) << problem;
  EXPECT_EQ(read->cert, "/c.pem");
  EXPECT_EQ(read->key, "/k.pem");
  EXPECT_EQ(read->pageDir, "/p");
  EXPECT_EQ(read->chartDir, "/j");
  EXPECT_EQ(read->config, "/w.conf");
  EXPECT_EQ(read->stateDir, "/s");
}

}  // namespace
}  // namespace kelvara::web
