#pragma once

#include "platform/Processes.h"

#include <string>
#include <vector>

namespace kelvara::test {

// Records the image names it was asked to end; ends nothing.
class FakeProcesses : public platform::Processes {
 public:
  explicit FakeProcesses(std::string path = "/usr/bin/Zarvel2", char separator = '/')
      : ownPath(std::move(path)), separator_(separator) {}

  std::string ownExecutablePath() const override { return ownPath; }
  char pathSeparator() const override { return separator_; }
  void terminateByImageName(const std::string& imageName) override { terminated.push_back(imageName); }

  std::string ownPath;
  std::vector<std::string> terminated;

 private:
  char separator_;
};

}  // namespace kelvara::test
