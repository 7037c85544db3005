#pragma once

#include "guard/FolderSystem.h"

namespace kelvara::guard {

// The guard's folder calls on Windows: every name is opened by handle with
// FILE_FLAG_OPEN_REPARSE_POINT, so that a junction, a symbolic link or a mount point is itself
// what is looked at, moved or deleted, never what it leads to; and with backup semantics under
// the backup and restore privileges, so that a DACL that leaves SYSTEM out does not hide it.
class Win32FolderSystem : public FolderSystem {
 public:
  // The folders' rights as they are made. Their owner is the Administrators group, which both the
  // service's account and an elevated administrator may name. The store's folder lets users list
  // it, and read and write (not delete) the files the guard makes there: no file, folder or link
  // of theirs can be made inside.
  static constexpr const wchar_t* kLedgerFolderSddl = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  static constexpr const wchar_t* kStoreFolderSddl =
      L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200a9;;;BU)(A;OIIO;0x12019f;;;BU)";

  Win32FolderSystem();

  NameFacts facts(const std::string& path) const override;
  std::optional<std::vector<std::string>> names(const std::string& folder) const override;
  bool makeFolder(const std::string& path, FolderUse use) override;
  bool rename(const std::string& from, const std::string& to) override;
  bool remove(const std::string& path) override;
  std::string ownAccount() const override;
  std::string nowText() const override;
  std::string lastError() const override;

 private:
  mutable unsigned long error_ = 0;
};

}  // namespace kelvara::guard
