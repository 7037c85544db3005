#include "guard/linux/GuardFolders.h"

#include "BuildSettings.h"

namespace kelvara::guard {

GuardFolders GuardFolders::installed() {
  const std::string appData(build::kCommonAppData);
  return {appData + "/Quillmar", appData + "/kelvara-guard"};
}

bool GuardFolders::take(std::string_view option, std::string_view folder) {
  if (folder.empty()) return false;
  if (option == "--data-folder") {
    data = std::string(folder);
  } else if (option == "--ledger-folder") {
    ledger = std::string(folder);
  } else {
    return false;
  }
  return true;
}

}  // namespace kelvara::guard
