#pragma once

#include <string>
#include <vector>

namespace kelvara {

// The installation's configuration, fixed when the program is built.
struct InstallationSettings {
  std::string storePassword;
  std::string initialPassword;
  std::vector<std::string> powerOffCommand;
  std::vector<std::string> wakeScreenCommand;
  std::string makerUrl;
  std::string version;
  // The executable's file name, against which the previous version's entry is compared.
  std::string ownFileName;
};

}  // namespace kelvara
