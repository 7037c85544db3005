#include "app/ApplicationHost.h"
#include "app/EntryRoutine.h"
#include "tests/support/FakeSessionMutex.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kelvara::test {
namespace {

class FakeHost : public ApplicationHost {
 public:
  void hideApplicationWindow() override { steps.push_back("hide"); }
  platform::SessionMutex& sessionMutex() override { return mutex; }
  void createMainWindow() override {
    steps.push_back("window");
    if (failStartup) throw std::runtime_error("no such table: SetTable");
  }
  int runMessageLoop() override {
    steps.push_back("loop");
    return 0;
  }
  void reportStartupError(const std::string& message) override { steps.push_back("report " + message); }

  FakeSessionMutex mutex;
  bool failStartup = false;
  std::vector<std::string> steps;
};

TEST(EntryRoutine, TheFirstCopyRunsAndTheSecondEndsSilently) {
  struct Case {
    platform::MutexResult mutex;
    std::vector<std::string> steps;
  };
  for (const auto& c : {Case{platform::MutexResult::Created, {"hide", "window", "loop"}},
                        Case{platform::MutexResult::Failed, {"hide", "window", "loop"}},
                        Case{platform::MutexResult::AlreadyExists, {"hide"}}}) {
    FakeHost host;
    host.mutex.result = c.mutex;
    EXPECT_EQ(runEntryRoutine(host), 0);
    EXPECT_EQ(host.steps, c.steps);
    EXPECT_EQ(host.mutex.names, std::vector<std::string>{"ZarVel2.exe"});
  }
}

TEST(EntryRoutine, AStartUpErrorIsReportedAndEndsTheProgram) {
  FakeHost host;
  host.failStartup = true;
  EXPECT_EQ(runEntryRoutine(host), 1);
  EXPECT_EQ(host.steps, (std::vector<std::string>{"hide", "window", "report no such table: SetTable"}));
}

}  // namespace
}  // namespace kelvara::test
