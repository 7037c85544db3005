#pragma once

#include "guard/ConditionReport.h"
#include "guard/TextGuardLedger.h"

#include <iosfwd>
#include <optional>
#include <string>

namespace kelvara::guard {

// The ledger's files in a folder only root may enter.
class FileGuardLedger : public TextGuardLedger {
 public:
  FileGuardLedger(std::string folder, std::ostream& log);

  // Makes the folder root's alone; false (said on log) when it cannot be used.
  bool prepare();

 protected:
  std::optional<std::string> readFile(const std::string& path) override;
  bool replaceFile(const std::string& path, const std::string& text, bool sync) override;

 private:
  std::string folder_;
  ConditionReport writing_;
};

}  // namespace kelvara::guard
