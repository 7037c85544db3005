#pragma once

#include "guard/ConditionReport.h"
#include "guard/TextGuardLedger.h"

#include <iosfwd>
#include <optional>
#include <string>

namespace kelvara::guard {

// The ledger's files in a folder that only SYSTEM and the Administrators may open: its DACL is
// protected (nothing inherited from %ProgramData%, where every user may create folders) and its
// owner the guard's own account, so that a folder a child made there first is the guard's after.
class Win32GuardLedger : public TextGuardLedger {
 public:
  // The folder's security descriptor, as the guard sets it.
  static constexpr const wchar_t* kFolderSddl = L"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

  Win32GuardLedger(std::string folder, std::ostream& log);

  // Makes the folder the guard's alone; false (said on log) when it cannot be used.
  bool prepare();

 protected:
  std::optional<std::string> readFile(const std::string& path) override;
  bool replaceFile(const std::string& path, const std::string& text, bool sync) override;

 private:
  std::string folder_;
  ConditionReport writing_;
};

}  // namespace kelvara::guard
