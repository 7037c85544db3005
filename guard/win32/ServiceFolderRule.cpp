/*
 * Turns the owners and DACLs of the given objects into sentences saying who else could change
 * them. problems() takes one object at a time: whether its rights were read, then its owner, then
 * whether it has a DACL, then the entries. An entry counts only by the bits changingRights() picks
 * for the object's kind, and rightsName() puts those same bits into words.
 */
#include "guard/win32/ServiceFolderRule.h"

#include <array>
#include <string_view>
#include <utility>

namespace kelvara::guard {

namespace {

// The access mask's bits, as winnt.h names them.
constexpr std::uint32_t kWriteData = 0x0002;       // FILE_WRITE_DATA, FILE_ADD_FILE
constexpr std::uint32_t kAppendData = 0x0004;      // FILE_APPEND_DATA, FILE_ADD_SUBDIRECTORY
constexpr std::uint32_t kDeleteChild = 0x0040;     // FILE_DELETE_CHILD
constexpr std::uint32_t kDelete = 0x00010000;      // DELETE
constexpr std::uint32_t kWriteDac = 0x00040000;    // WRITE_DAC
constexpr std::uint32_t kWriteOwner = 0x00080000;  // WRITE_OWNER
constexpr std::uint32_t kGenericAll = 0x10000000;
constexpr std::uint32_t kGenericWrite = 0x40000000;

constexpr std::string_view kSystem = "S-1-5-18";
constexpr std::string_view kAdministrators = "S-1-5-32-544";
constexpr std::string_view kTrustedInstaller =
    "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
// Entries of these stand for whoever makes or owns an object: they give nobody else a right.
constexpr std::string_view kCreatorOwner = "S-1-3-0";
constexpr std::string_view kOwnerRights = "S-1-3-4";

// Only for wording: a SID that is not listed here is reported all the same, by its number.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kUserGroups{{
    {"S-1-5-32-545", "Users"},
    {"S-1-5-11", "Authenticated Users"},
    {"S-1-1-0", "Everyone"},
    {"S-1-5-4", "INTERACTIVE"},
}};

bool trusted(const std::string& sid, const std::string& installer) {
  // Without the check for empty, an empty installer would match an object whose owner is empty
  // too.
  return sid == kSystem || sid == kAdministrators || sid == kTrustedInstaller ||
         (!installer.empty() && sid == installer);
}

std::string kindName(ObjectRights::Kind kind) {
  switch (kind) {
    case ObjectRights::Kind::Program:
      return "the program";
    case ObjectRights::Kind::Folder:
      return "the folder";
    case ObjectRights::Kind::Above:
      // The comma is part of the sentence: problems() adds a space and the path, as in "the folder
      // above it, C:\Apps".
      return "the folder above it,";
  }
  return "";
}

std::string rightsName(std::uint32_t mask) {
  std::string names;
  const auto add = [&names](const char* name) { names += (names.empty() ? "" : ", ") + std::string(name); };
  if (mask & kGenericAll) add("do everything");
  if (mask & kGenericWrite) add("write");
  if (mask & kWriteData) add("write or add files");
  if (mask & kAppendData) add("append or add folders");
  if (mask & kDeleteChild) add("delete or rename what is inside");
  if (mask & kDelete) add("delete or rename it");
  if (mask & kWriteDac) add("change the rights");
  if (mask & kWriteOwner) add("take ownership");
  return names;
}

}  // namespace

std::uint32_t ServiceFolderRule::changingRights(ObjectRights::Kind kind) {
  const std::uint32_t always = kWriteDac | kWriteOwner | kGenericAll;
  switch (kind) {
    case ObjectRights::Kind::Program:
      return always | kWriteData | kAppendData | kDelete | kGenericWrite;
    case ObjectRights::Kind::Folder:
      return always | kWriteData | kAppendData | kDeleteChild | kDelete | kGenericWrite;
    case ObjectRights::Kind::Above:
      // Adding files or folders beside ours changes nothing of ours; renaming ours away does.
      return always | kDeleteChild;
  }
  return always;
}

std::string ServiceFolderRule::accountName(const std::string& sid) {
  for (const auto& [known, name] : kUserGroups)
    if (sid == known) return std::string(name);
  return sid;
}

std::vector<std::string> ServiceFolderRule::problems(const std::vector<ObjectRights>& objects,
                                                     const std::string& installer) {
  std::vector<std::string> found;
  for (const ObjectRights& object : objects) {
    const std::string what = kindName(object.kind) + " " + object.path;
    if (!object.read) {
      found.push_back("the rights of " + what + " cannot be read");
      continue;
    }
    // An owner can normally rewrite the DACL whatever its entries say, so this is a problem by
    // itself. The entries are still looked at, so one object can give several sentences.
    if (!trusted(object.owner, installer))
      found.push_back(what + " is owned by " + accountName(object.owner) + ", who may change its rights");
    if (!object.hasDacl) {
      found.push_back(what + " has no DACL: everyone may change it");
      continue;
    }
    const std::uint32_t changing = changingRights(object.kind);
    for (const AccessEntry& entry : object.dacl) {
      // An inherit-only entry grants nothing on this object, only on what is made inside it.
      if (!entry.allow || entry.inheritOnly || trusted(entry.sid, installer) || entry.sid == kCreatorOwner ||
          entry.sid == kOwnerRights)
        continue;
      // A mask of 0x1301BF for Users on a Folder leaves 0x10006: "Users may write or add files,
      // append or add folders, delete or rename it". On a folder Above the same mask leaves 0 and
      // nothing is reported.
      if (const std::uint32_t granted = entry.mask & changing; granted != 0)
        found.push_back(accountName(entry.sid) + " may " + rightsName(granted) + ": " + what);
    }
  }
  return found;
}

}  // namespace kelvara::guard
