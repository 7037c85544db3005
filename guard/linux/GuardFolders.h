#pragma once

#include <string>
#include <string_view>

namespace kelvara::guard {

// Where the guard and the tools beside it find the shared store and root's ledger: the
// installation's folders unless the command line names others.
struct GuardFolders {
  std::string data;
  std::string ledger;

  static GuardFolders installed();
  // Takes "--data-folder FOLDER" or "--ledger-folder FOLDER"; false for any other option or an
  // empty folder.
  bool take(std::string_view option, std::string_view folder);
};

}  // namespace kelvara::guard
