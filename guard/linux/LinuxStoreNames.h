#pragma once

#include "guard/store/StoreNames.h"

namespace kelvara::guard {

// The store's names on Linux: the change time is the kernel's, which no user sets back. A regular
// file that another user made becomes root's (still writable by all), since the system lets root
// create no file of a user's in a sticky folder, and SQLite opens its journal that way.
class LinuxStoreNames : public StoreNames {
 public:
  std::optional<NameLook> look(const std::string& path) const override;
  bool changeTimesTrusted() const override { return true; }
  std::int64_t nowSeconds() const override;
  bool clear(const std::string& path) override;
  bool renameOver(const std::string& from, const std::string& to) override;
  std::string lastError() const override;

 private:
  int error_ = 0;
};

}  // namespace kelvara::guard
