#pragma once

#include "guard/store/StoreNames.h"
#include "guard/win32/Win32FolderSystem.h"

#include <cstdint>

namespace kelvara::guard {

// The store's names on Windows. A file's writer may set its change time (FileBasicInformation),
// so a look that stood still proves nothing: the store is read every time. A reparse point at a
// name is deleted as itself, through its own handle; a folder is deleted when empty and set aside
// when not, never recursed into.
class Win32StoreNames : public StoreNames {
 public:
  std::optional<NameLook> look(const std::string& path) const override;
  bool changeTimesTrusted() const override { return false; }
  std::int64_t nowSeconds() const override;
  bool clear(const std::string& path) override;
  bool renameOver(const std::string& from, const std::string& to) override;
  void provide(const std::string& path) override;
  std::string lastError() const override;

 private:
  unsigned long error_ = 0;
  bool failedInFolders_ = false;
  Win32FolderSystem folders_;
};

}  // namespace kelvara::guard
