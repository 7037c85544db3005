/*
 * Keeps a tree of names in one ordered map from full backslash path to facts. A test seeds it with
 * put(), the overriding methods read and change it, and has() and at() show the outcome. Requests
 * about paths are logged before they are tried, so refused ones appear too. Folders exist only as
 * entries of their own: nothing checks that a path's parent is present.
 */
#pragma once

#include "guard/FolderSystem.h"

#include <map>
#include <string>
#include <vector>

namespace kelvara::test {

// Names with owners, rights and reparse points, in memory: what Wine cannot show. A reparse
// point leads nowhere here: the guard must never ask what is behind it.
class FakeFolderSystem : public guard::FolderSystem {
 public:
  static constexpr const char* kSystem = "S-1-5-18";
  static constexpr const char* kAdministrators = "S-1-5-32-544";
  static constexpr const char* kUsers = "S-1-5-32-545";
  static constexpr const char* kChild = "S-1-5-21-1-2-3-1001";

  using Kind = guard::NameFacts::Kind;

  // An unknown path gives default-constructed facts, not an error.
  guard::NameFacts facts(const std::string& path) const override {
    asked.push_back(path);
    const auto found = names_.find(path);
    return found == names_.end() ? guard::NameFacts{} : found->second;
  }
  // nullopt means that the name is unknown or not a folder; an empty folder gives an empty vector.
  std::optional<std::vector<std::string>> names(const std::string& folder) const override {
    listed.push_back(folder);
    const auto found = names_.find(folder);
    if (found == names_.end() || found->second.kind != Kind::Folder) return std::nullopt;
    std::vector<std::string> inside;
    // Only direct children count: for C:\A, the path C:\A\b gives b, while C:\A\b\c is left out
    // for its second backslash and C:\ABC for lacking the separator.
    for (const auto& [path, facts] : names_)
      if (path.size() > folder.size() + 1 && path.compare(0, folder.size() + 1, folder + "\\") == 0 &&
          path.find('\\', folder.size() + 1) == std::string::npos)
        inside.push_back(path.substr(folder.size() + 1));
    return inside;
  }
  bool makeFolder(const std::string& path, guard::FolderUse use) override {
    made.push_back(path);
    if (failMaking || names_.count(path) != 0) return false;
    guard::NameFacts folder = ours(Kind::Folder);
    // Only a Store folder gets entries for kUsers; any other use keeps just the two from ours().
    if (use == guard::FolderUse::Store) {
      folder.access.push_back({kUsers, 0x001200a9, true, false, false, false});
      folder.access.push_back({kUsers, 0x0012019f, true, true, true, false});
    }
    names_[path] = folder;
    return true;
  }
  bool rename(const std::string& from, const std::string& to) override {
    renamed.push_back({from, to});
    if (failRenaming || names_.count(from) == 0 || names_.count(to) != 0) return false;
    // A folder goes with what it holds; a reparse point alone.
    std::map<std::string, guard::NameFacts> moved;
    // Renamed entries are gathered in a second map, so the loop never meets the names it is
    // making. Renaming C:\A to C:\B turns C:\A\x into C:\B\x and leaves C:\AB alone.
    for (auto it = names_.begin(); it != names_.end();) {
      if (it->first == from || it->first.compare(0, from.size() + 1, from + "\\") == 0) {
        moved[to + it->first.substr(from.size())] = it->second;
        it = names_.erase(it);
      } else {
        ++it;
      }
    }
    names_.merge(moved);
    return true;
  }
  bool remove(const std::string& path) override {
    removed.push_back(path);
    const auto found = names_.find(path);
    if (found == names_.end()) return false;
    // Only a folder has to be empty to go. names() surely has a value here, as the kind was just
    // checked, and calling it also adds the path to listed.
    if (found->second.kind == Kind::Folder && !names(path)->empty()) return false;
    names_.erase(found);
    return true;
  }
  std::string ownAccount() const override { return own; }
  std::string nowText() const override { return now; }
  std::string lastError() const override { return "access denied"; }

  // The owner is kSystem whatever own holds, so changing own does not change who owns the folders
  // made here.
  static guard::NameFacts ours(Kind kind) {
    guard::NameFacts facts;
    facts.kind = kind;
    facts.owner = kSystem;
    facts.access = {{kSystem, 0x001f01ff, true, false, true, true},
                    {kAdministrators, 0x001f01ff, true, false, true, true}};
    return facts;
  }
  void put(const std::string& path, guard::NameFacts facts) { names_[path] = std::move(facts); }
  bool has(const std::string& path) const { return names_.count(path) != 0; }
  const guard::NameFacts& at(const std::string& path) const { return names_.at(path); }

  std::string own = kSystem;
  std::string now = "20261218-071500";
  bool failMaking = false;
  bool failRenaming = false;
  // Mutable, because the const queries facts() and names() log their calls.
  mutable std::vector<std::string> asked;
  mutable std::vector<std::string> listed;
  std::vector<std::string> made;
  std::vector<std::pair<std::string, std::string>> renamed;
  std::vector<std::string> removed;

 private:
  std::map<std::string, guard::NameFacts> names_;
};

}  // namespace kelvara::test
