#include "guard/TrustedFolders.h"

#include <array>
#include <ostream>
#include <string_view>

namespace kelvara::guard {

namespace {

constexpr std::string_view kSystem = "S-1-5-18";
constexpr std::string_view kAdministrators = "S-1-5-32-544";
// Stand for whoever makes a file inside: only a trusted account may make one there.
constexpr std::string_view kCreatorOwner = "S-1-3-0";
constexpr std::string_view kCreatorGroup = "S-1-3-1";

// Windows' access rights, as its headers name them.
constexpr std::uint32_t kReadControl = 0x00020000;
constexpr std::uint32_t kSynchronize = 0x00100000;
constexpr std::uint32_t kGenericRead = 0x80000000;
constexpr std::uint32_t kGenericWrite = 0x40000000;
constexpr std::uint32_t kGenericExecute = 0x20000000;
// List, traverse, read attributes and extended attributes, read the rights.
constexpr std::uint32_t kReadAndList =
    kReadControl | kSynchronize | 0x0001 | 0x0008 | 0x0020 | 0x0080 | kGenericRead | kGenericExecute;
// Read, run and write a file's data, attributes and extended attributes; no delete, no rights.
constexpr std::uint32_t kReadAndWrite = kReadControl | kSynchronize | 0x0001 | 0x0002 | 0x0004 | 0x0008 |
                                        0x0010 | 0x0020 | 0x0080 | 0x0100 | kGenericRead | kGenericWrite |
                                        kGenericExecute;

// A folder of the guard's holds a few files; a folder that holds many is not one.
constexpr std::size_t kMostNames = 64;
constexpr int kAsideAttempts = 8;
constexpr std::string_view kAside = ".aside-";

bool starts(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

std::string hex(std::uint32_t mask) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "0x";
  for (int shift = 28; shift >= 0; shift -= 4)
    text += kDigits[(mask >> shift) & 0xf];
  return text;
}

// The names the guard and the program make in each folder; what they set aside keeps its name.
bool madeThere(std::string_view name, FolderUse use) {
  if (name.find(kAside) != std::string_view::npos) return true;
  if (use == FolderUse::Ledger) {
    constexpr std::array<std::string_view, 6> kLedgerNames{"ledger",      "ledger.new", "history",
                                                           "history.new", "guard.log",  "guard.log.old"};
    for (const auto known : kLedgerNames)
      if (name == known) return true;
    return false;
  }
  return name == "set.sdb" || name == "set.sdb-journal" || starts(name, "set.sdb-guard-") ||
         starts(name, "set.sdb-new-");
}

const char* kindText(NameFacts::Kind kind) {
  switch (kind) {
    case NameFacts::Kind::Missing:
      return "nothing";
    case NameFacts::Kind::Folder:
      return "a folder";
    case NameFacts::Kind::File:
      return "a file";
    case NameFacts::Kind::ReparsePoint:
      return "a reparse point (a junction or a link)";
    case NameFacts::Kind::Unreadable:
      return "something whose owner and rights cannot be read";
  }
  return "something";
}

}  // namespace

TrustedFolders::TrustedFolders(FolderSystem& system, std::ostream& log) : system_(system), log_(log) {}

bool TrustedFolders::trusted(const std::string& account) const {
  return account == kSystem || account == kAdministrators || account == system_.ownAccount();
}

std::string TrustedFolders::whyNotOurs(const std::string& path, FolderUse use) const {
  const NameFacts facts = system_.facts(path);
  if (facts.kind == NameFacts::Kind::Missing) return {};
  if (facts.kind != NameFacts::Kind::Folder) return std::string("it is ") + kindText(facts.kind);
  if (!trusted(facts.owner)) return "its owner is " + facts.owner;
  if (facts.noAccessList) return "everyone may change it";
  for (const AccessEntry& entry : facts.access) {
    if (!entry.allow || trusted(entry.sid)) continue;
    if (entry.inheritOnly && (entry.sid == kCreatorOwner || entry.sid == kCreatorGroup)) continue;
    // The ledger's folder is nobody else's to read; the store's others may list and, in the
    // files made there, read and write.
    std::uint32_t onFolder = 0;
    std::uint32_t onFiles = 0;
    if (use == FolderUse::Store) {
      onFolder = kReadAndList;
      onFiles = kReadAndWrite;
    }
    const bool tooMuchHere = !entry.inheritOnly && (entry.mask & ~onFolder) != 0;
    const bool tooMuchInFiles = entry.toFiles && (entry.mask & ~onFiles) != 0;
    const bool tooMuchInFolders = entry.toFolders && (entry.mask & ~onFolder) != 0;
    if (tooMuchHere || tooMuchInFiles || tooMuchInFolders)
      return "it lets " + entry.sid + " in (" + hex(entry.mask) + (entry.inheritOnly ? ", inherited" : "") +
             ")";
  }
  return whyNotOursInside(path, use);
}

// Only names the guard makes, as plain files of trusted owners: nothing to follow or recurse into.
std::string TrustedFolders::whyNotOursInside(const std::string& folder, FolderUse use) const {
  const auto names = system_.names(folder);
  if (!names) return "it cannot be listed: " + system_.lastError();
  if (names->size() > kMostNames) return "it holds " + std::to_string(names->size()) + " names";
  for (const std::string& name : *names) {
    if (!madeThere(name, use)) return "it holds " + name + ", which the guard does not make";
    const NameFacts facts = system_.facts(folder + "\\" + name);
    if (facts.kind != NameFacts::Kind::File) return "its " + name + " is " + kindText(facts.kind);
    if (!trusted(facts.owner)) return "its " + name + " is owned by " + facts.owner;
    if (facts.links != 1) return "its " + name + " has " + std::to_string(facts.links) + " names";
  }
  return {};
}

std::string TrustedFolders::asideName(const std::string& path, int attempt) const {
  std::string name = path + std::string(kAside) + system_.nowText();
  if (attempt > 0) name += "-" + std::to_string(attempt);
  return name;
}

bool TrustedFolders::setAside(const std::string& path, const std::string& why) {
  for (int attempt = 0; attempt < kAsideAttempts; ++attempt) {
    const std::string aside = asideName(path, attempt);
    if (system_.facts(aside).kind != NameFacts::Kind::Missing) continue;
    if (system_.rename(path, aside)) {
      log_ << "kelvara-guard: " << path << " is not the guard's (" << why << "): set aside as " << aside
           << ", never read" << std::endl;
      return true;
    }
    break;
  }
  log_ << "kelvara-guard: " << path << " is not the guard's (" << why
       << ") and cannot be set aside: " << system_.lastError() << std::endl;
  return false;
}

bool TrustedFolders::prepare(const std::string& path, FolderUse use) {
  const std::string why = whyNotOurs(path, use);
  if (why.empty() && system_.facts(path).kind == NameFacts::Kind::Folder) return true;
  if (!why.empty() && !setAside(path, why)) return false;
  if (system_.makeFolder(path, use)) return true;
  log_ << "kelvara-guard: cannot make the folder " << path << ": " << system_.lastError() << std::endl;
  return false;
}

bool TrustedFolders::remove(const std::string& path, FolderUse use) {
  const NameFacts facts = system_.facts(path);
  if (facts.kind == NameFacts::Kind::Missing) return true;
  if (facts.kind != NameFacts::Kind::Folder || !trusted(facts.owner)) {
    log_ << "kelvara-guard: " << path << " is not the guard's (it is " << kindText(facts.kind) << " of "
         << facts.owner << "): left as it is" << std::endl;
    return false;
  }
  for (const std::string& name : system_.names(path).value_or(std::vector<std::string>{})) {
    const std::string inside = path + "\\" + name;
    if (madeThere(name, use) && system_.facts(inside).kind == NameFacts::Kind::File) system_.remove(inside);
  }
  if (system_.remove(path)) return true;
  log_ << "kelvara-guard: " << path << " stays: " << system_.lastError() << std::endl;
  return false;
}

bool TrustedFolders::mayLoad(const std::string& path) {
  const NameFacts facts = system_.facts(path);
  if (facts.kind == NameFacts::Kind::Missing) return false;
  std::string why;
  if (facts.kind != NameFacts::Kind::File) {
    why = std::string("it is ") + kindText(facts.kind);
  } else if (!trusted(facts.owner)) {
    why = "its owner is " + facts.owner;
  } else if (facts.links != 1) {
    why = "it has " + std::to_string(facts.links) + " names";
  }
  if (why.empty()) return true;
  setAside(path, why);
  return false;
}

}  // namespace kelvara::guard
