#pragma once

#include "guard/ConditionReport.h"
#include "guard/TextGuardLedger.h"
#include "guard/TrustedFolders.h"

#include <iosfwd>
#include <optional>
#include <string>

namespace kelvara::guard {

// The ledger's files in a folder that only SYSTEM and the Administrators may open. A folder that
// stood at its name before the guard made it (%ProgramData% lets every user make folders) is set
// aside unread, and a file there that another account owns is never loaded.
class Win32GuardLedger : public TextGuardLedger {
 public:
  Win32GuardLedger(std::string folder, FolderSystem& files, std::ostream& log);

  // Makes the folder the guard's alone; false (said on log) when it cannot be used.
  bool prepare();

 protected:
  std::optional<std::string> readFile(const std::string& path) override;
  bool replaceFile(const std::string& path, const std::string& text, bool sync) override;

 private:
  std::string folder_;
  TrustedFolders folders_;
  ConditionReport writing_;
};

}  // namespace kelvara::guard
