/*
 * Works on the real disk through std::filesystem while noting requests for a test to inspect.
 * Creations and removals are kept in call order, repeats included; hidden and shared paths go into
 * sets and change nothing on disk. Moves leave no record.
 */
#pragma once

#include "platform/FileSystem.h"
#include "platform/Utf8Path.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace kelvara::test {

// Real files (the store must be a real SQLCipher file), with the requests recorded and the
// hidden attribute and the sharing kept as flags.
class FakeFileSystem : public platform::FileSystem {
 public:
  bool exists(const std::string& path) const override {
    return std::filesystem::exists(platform::utf8Path(path));
  }
  // An error is dropped here, so a caller learns of it only by looking for the folder.
  void createDirectories(const std::string& path) override {
    created.push_back(path);
    std::error_code error;
    std::filesystem::create_directories(platform::utf8Path(path), error);
  }
  void setHidden(const std::string& path) override { hidden.insert(path); }
  // The path is recorded before the attempt, so one that was missing is listed in removed too.
  bool removeFile(const std::string& path) override {
    removed.push_back(path);
    std::error_code error;
    return std::filesystem::remove(platform::utf8Path(path), error);
  }
  platform::FileKind kindOf(const std::string& path) const override {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(platform::utf8Path(path), error);
    // A missing path may set error as well, so this test has to come before the one on error.
    if (status.type() == fs::file_type::not_found) return platform::FileKind::Missing;
    if (error || status.type() != fs::file_type::regular) return platform::FileKind::Other;
    return fs::file_size(platform::utf8Path(path), error) == 0 ? platform::FileKind::Empty
                                                               : platform::FileKind::Regular;
  }
  bool moveWithoutReplacing(const std::string& from, const std::string& to) override {
    // rename() can replace an existing file, so the target is checked first; a folder or link
    // there also refuses the move.
    if (kindOf(to) != platform::FileKind::Missing) return false;
    std::error_code error;
    std::filesystem::rename(platform::utf8Path(from), platform::utf8Path(to), error);
    return !error;
  }
  void shareWithAllUsers(const std::string& path) override { shared.insert(path); }

  std::vector<std::string> created;
  std::vector<std::string> removed;
  std::set<std::string> hidden;
  std::set<std::string> shared;
};

}  // namespace kelvara::test
