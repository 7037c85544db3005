/*
 * Plants names with chosen kinds, owners, access entries and link counts in a fake folder system,
 * then has TrustedFolders judge them through prepare, whyNotOurs, remove and mayLoad. Small
 * builders start mostly from facts that pass and change one property, so a refusal can be traced
 * to that property. A table of planted folders drives prepare, and separate tests cover Wine
 * ownership, failing renames and folder making, removal, and loading a single file. Results are
 * read from the return values, the log text and the fake's own records of what was renamed, made,
 * removed, listed or asked about. Those records grow with use, so a test takes a fresh fake
 * wherever it compares them as a whole.
 */
#include "guard/TrustedFolders.h"
#include "tests/support/FakeFolderSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>

namespace kelvara::guard {
namespace {

using test::FakeFolderSystem;
using Kind = NameFacts::Kind;

constexpr const char* kLedger = "C:\\ProgramData\\kelvara-guard";
constexpr const char* kStore = "C:\\ProgramData\\Quillmar";
// Counts as the guard's own account only while the fake's own field names it; the Wine test below
// relies on switching that field.
constexpr const char* kWineUser = "S-1-5-21-0-0-0-1000";
constexpr const char* kEveryone = "S-1-1-0";

// Replaces the owner alone: the access list stays the one ours gives, so a refusal of such a name
// comes from its owner or its kind and not from its rights.
NameFacts ownedBy(Kind kind, const std::string& owner) {
  NameFacts facts = FakeFolderSystem::ours(kind);
  facts.owner = owner;
  return facts;
}

// Takes the facts by value and returns the changed copy, so calls can be nested and one base can
// yield several variants, as made and planted do in the Wine test.
NameFacts withEntry(NameFacts facts, AccessEntry entry) {
  facts.access.push_back(std::move(entry));
  return facts;
}

// What the guard makes for the store: users list the folder and read and write its files.
NameFacts unreadable() {
  // Sets the kind and nothing else; owner, access and link count keep their defaults, since there
  // is nothing known to report about such a name.
  NameFacts facts;
  facts.kind = Kind::Unreadable;
  return facts;
}

// Two entries for the same group: the first applies to the folder itself, the second is only
// passed on to files made inside it. The cases below that start from this folder add one entry too
// many and must be refused.
NameFacts storeFolder() {
  return withEntry(withEntry(FakeFolderSystem::ours(Kind::Folder), {FakeFolderSystem::kUsers, 0x001200a9}),
                   {FakeFolderSystem::kUsers, 0x0012019f, true, true, true, false});
}

// A folder of the guard's own with what it holds.
void guardsLedger(FakeFolderSystem& files) {
  // Five names in all, the folder and four files, which is the number the removal test expects to
  // see removed.
  files.put(kLedger, FakeFolderSystem::ours(Kind::Folder));
  for (const char* name : {"ledger", "history", "guard.log", "guard.log.old"})
    files.put(std::string(kLedger) + "\\" + name, FakeFolderSystem::ours(Kind::File));
}

void guardsStore(FakeFolderSystem& files) {
  files.put(kStore, storeFolder());
  files.put(std::string(kStore) + "\\set.sdb", FakeFolderSystem::ours(Kind::File));
  files.put(std::string(kStore) + "\\set.sdb-journal", FakeFolderSystem::ours(Kind::File));
}

// One row of the table: plant fills an empty fake, use chooses the rules to judge by, and why is a
// fragment looked for in the log. For rows that are kept why is left empty and is not looked at,
// because the log must then be empty.
struct FolderCase {
  const char* what;
  FolderUse use;
  std::function<void(FakeFolderSystem&)> plant;
  bool setAside;
  const char* why;  // in the log line, when set aside
};

// String copies of the two paths, so that a literal can be appended with +, which two plain
// character pointers do not allow.
const std::string kL = kLedger;
const std::string kS = kStore;

// What stands at a folder's name before the guard: kept only when it is the guard's own.
const FolderCase kFolderCases[] = {
    {"nothing", FolderUse::Ledger, [](FakeFolderSystem&) {}, false, ""},
    {"the guard's ledger folder", FolderUse::Ledger, guardsLedger, false, ""},
    {"the guard's store folder", FolderUse::Store, guardsStore, false, ""},
    {"a ledger folder the Administrators own", FolderUse::Ledger,
     [](FakeFolderSystem& f) { f.put(kL, ownedBy(Kind::Folder, FakeFolderSystem::kAdministrators)); }, false,
     ""},
    {"creators' rights inherited by what trusted accounts make", FolderUse::Ledger,
     [](FakeFolderSystem& f) {
       // The flags are the same as in the Everyone case further down, which is refused. What
       // differs is the account: creators' rights fall to whoever makes the item, and here only
       // trusted accounts can make one.
       f.put(kL, withEntry(FakeFolderSystem::ours(Kind::Folder),
                           {"S-1-3-0", 0x10000000, true, true, true, true}));
     },
     false, ""},
    {"users denied", FolderUse::Ledger,
     [](FakeFolderSystem& f) {
       // The false makes this an entry that denies. It gives users nothing, so even a wide mask
       // must not count as letting them in.
       f.put(kL,
             withEntry(FakeFolderSystem::ours(Kind::Folder), {FakeFolderSystem::kUsers, 0x001f01ff, false}));
     },
     false, ""},
    {"a folder a child made", FolderUse::Ledger,
     [](FakeFolderSystem& f) { f.put(kL, ownedBy(Kind::Folder, FakeFolderSystem::kChild)); }, true,
     "its owner is S-1-5-21-1-2-3-1001"},
    {"a child's store folder, made by the program first", FolderUse::Store,
     [](FakeFolderSystem& f) {
       // The second put replaces the facts at the folder's name and leaves the two files inside,
       // so well-formed contents do not make up for a foreign owner.
       guardsStore(f);
       f.put(kS, ownedBy(Kind::Folder, FakeFolderSystem::kChild));
     },
     true, "its owner is"},
    {"a junction", FolderUse::Ledger,
     [](FakeFolderSystem& f) { f.put(kL, ownedBy(Kind::ReparsePoint, FakeFolderSystem::kChild)); }, true,
     "reparse point"},
    {"a junction owned by SYSTEM", FolderUse::Store,
     [](FakeFolderSystem& f) { f.put(kS, FakeFolderSystem::ours(Kind::ReparsePoint)); }, true,
     "reparse point"},
    {"a file", FolderUse::Ledger,
     [](FakeFolderSystem& f) { f.put(kL, ownedBy(Kind::File, FakeFolderSystem::kChild)); }, true,
     "it is a file"},
    {"rights that cannot be read", FolderUse::Store, [](FakeFolderSystem& f) { f.put(kS, unreadable()); },
     true, "cannot be read"},
    {"a null DACL", FolderUse::Ledger,
     [](FakeFolderSystem& f) {
       // A missing access list and an empty one are opposites on Windows: without a list everyone
       // has full access, with an empty one nobody is granted any. The flag must therefore decide,
       // not the empty vector.
       NameFacts facts = FakeFolderSystem::ours(Kind::Folder);
       facts.noAccessList = true;
       facts.access.clear();
       f.put(kL, facts);
     },
     true, "everyone may change it"},
    {"a ledger folder users may read", FolderUse::Ledger,
     [](FakeFolderSystem& f) {
       // The same entry that storeFolder carries and that passes there. Refusal here shows that
       // the rules depend on the folder's use: users may read the store but not the ledger.
       f.put(kL, withEntry(FakeFolderSystem::ours(Kind::Folder), {FakeFolderSystem::kUsers, 0x001200a9}));
     },
     true, "lets S-1-5-32-545 in (0x001200a9)"},
    {"the shared data folder's rights inherited", FolderUse::Store,
     [](FakeFolderSystem& f) {
       // ProgramData lets users make files and folders and gives their maker full control.
       f.put(kS, withEntry(storeFolder(), {FakeFolderSystem::kUsers, 0x00100116, true, false, false, true}));
     },
     true, "lets S-1-5-32-545 in (0x00100116"},
    {"users may make files in the store folder", FolderUse::Store,
     [](FakeFolderSystem& f) {
       // The mask is the one storeFolder already passes on to files. Only the second flag differs,
       // true there and false here, and that makes the entry apply to the folder itself.
       f.put(kS, withEntry(storeFolder(), {FakeFolderSystem::kUsers, 0x0012019f, true, false, true, false}));
     },
     true, "lets S-1-5-32-545 in"},
    {"users may delete the store's files", FolderUse::Store,
     [](FakeFolderSystem& f) {
       // Applies to files made inside and not to the folder, so a check of the folder's own rights
       // alone would miss it. The log has to say that the right is inherited.
       f.put(kS, withEntry(storeFolder(), {FakeFolderSystem::kUsers, 0x00010000, true, true, true, false}));
     },
     true, "inherited"},
    {"users may change the rights of what is made inside", FolderUse::Ledger,
     [](FakeFolderSystem& f) {
       f.put(kL, withEntry(FakeFolderSystem::ours(Kind::Folder),
                           {kEveryone, 0x00040000, true, true, true, true}));
     },
     true, "lets S-1-1-0 in"},
    {"a folder at the journal's name", FolderUse::Store,
     [](FakeFolderSystem& f) {
       guardsStore(f);
       // The name is one the store may hold and the owner is trusted; the kind alone is wrong.
       f.put(kS + "\\set.sdb-journal", FakeFolderSystem::ours(Kind::Folder));
     },
     true, "its set.sdb-journal is a folder"},
    {"a junction inside", FolderUse::Store,
     [](FakeFolderSystem& f) {
       guardsStore(f);
       f.put(kS + "\\set.sdb-guard-00aa", ownedBy(Kind::ReparsePoint, FakeFolderSystem::kChild));
     },
     true, "reparse point"},
    {"a ledger of another owner inside", FolderUse::Ledger,
     [](FakeFolderSystem& f) {
       guardsLedger(f);
       f.put(kL + "\\ledger", ownedBy(Kind::File, FakeFolderSystem::kChild));
     },
     true, "its ledger is owned by S-1-5-21-1-2-3-1001"},
    {"a history with another name elsewhere", FolderUse::Ledger,
     [](FakeFolderSystem& f) {
       guardsLedger(f);
       // Owner and kind both pass. Two links mean the same file can be reached under a name
       // outside this folder, where this folder's rights do not guard it.
       NameFacts linked = FakeFolderSystem::ours(Kind::File);
       linked.links = 2;
       f.put(kL + "\\history", linked);
     },
     true, "its history has 2 names"},
    {"a file the guard does not make", FolderUse::Ledger,
     [](FakeFolderSystem& f) {
       guardsLedger(f);
       // A trusted owner is not enough: a name outside the expected set also gets the whole folder
       // set aside.
       f.put(kL + "\\readme.txt", FakeFolderSystem::ours(Kind::File));
     },
     true, "it holds readme.txt"},
    {"a store file at the ledger's folder", FolderUse::Ledger,
     [](FakeFolderSystem& f) {
       guardsLedger(f);
       // The expected names depend on the use: set.sdb passes in guardsStore and is foreign here.
       f.put(kL + "\\set.sdb", FakeFolderSystem::ours(Kind::File));
     },
     true, "it holds set.sdb"},
    {"a folder of another name inside", FolderUse::Store,
     [](FakeFolderSystem& f) {
       guardsStore(f);
       f.put(kS + "\\x", storeFolder());
     },
     true, "it holds x"},
    {"a folder that holds many names", FolderUse::Store,
     [](FakeFolderSystem& f) {
       f.put(kS, storeFolder());
       // Runs from 0 to 64 and so makes 65 distinct names, each with a trusted owner. The reason
       // expected is their number, not any one of them.
       for (int i = 0; i < 65; ++i)
         f.put(kS + "\\set.sdb-guard-" + std::to_string(i), FakeFolderSystem::ours(Kind::File));
     },
     true, "it holds 65 names"},
    {"what the guard set aside before", FolderUse::Store,
     [](FakeFolderSystem& f) {
       guardsStore(f);
       // Names with an aside suffix must be accepted inside. Otherwise setting one file aside
       // would cause the whole folder to be set aside at the next prepare.
       f.put(kS + "\\set.sdb-journal.aside-20261201-101010", FakeFolderSystem::ours(Kind::File));
     },
     false, ""},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FolderCase. Failures then show the description instead of raw bytes.
void PrintTo(const FolderCase& c, std::ostream* out) {
  *out << c.what;
}

class FolderCases : public testing::TestWithParam<FolderCase> {};

// Prepare must succeed for every row, whether it keeps the folder, makes a missing one, or renames
// a foreign one and makes a new one in its place. The two branches tell these apart by the fake's
// records.
TEST_P(FolderCases, WhatIsNotTheGuardsIsSetAsideUnreadAndANewFolderMade) {
  const FolderCase& c = GetParam();
  const std::string path = c.use == FolderUse::Ledger ? kLedger : kStore;
  FakeFolderSystem files;
  c.plant(files);
  // Both values must be taken before prepare, which may move the folder away and put a new one at
  // the same path.
  const bool stoodThere = files.has(path);
  const NameFacts before = files.facts(path);
  std::ostringstream log;
  TrustedFolders folders(files, log);
  EXPECT_TRUE(folders.prepare(path, c.use)) << log.str();
  const std::string aside = path + ".aside-" + files.now;
  if (c.setAside) {
    // An assertion that stops the test, because the lookup of the aside name below makes sense
    // only after this rename. Comparing the whole list also proves that the folder moved in one
    // step and not file by file.
    ASSERT_EQ(files.renamed, (std::vector<std::pair<std::string, std::string>>{{path, aside}})) << log.str();
    EXPECT_NE(log.str().find(c.why), std::string::npos) << log.str();
    EXPECT_NE(log.str().find("set aside as " + aside), std::string::npos) << log.str();
    EXPECT_EQ(files.made, std::vector<std::string>{path});
    // The same owner as before shows that the planted folder itself was moved, not copied or made
    // anew.
    EXPECT_EQ(files.at(aside).owner, before.owner);
  } else {
    EXPECT_TRUE(files.renamed.empty()) << log.str();
    EXPECT_TRUE(log.str().empty()) << log.str();
    // A folder that was kept must not be made again; only the row that plants nothing expects the
    // path here.
    EXPECT_EQ(files.made, stoodThere ? std::vector<std::string>{} : std::vector<std::string>{path});
  }
  // A reparse point is never looked through: nothing behind it is asked or listed.
  if (before.kind == Kind::ReparsePoint) {
    EXPECT_EQ(std::count(files.listed.begin(), files.listed.end(), path), 0);
    // With a start position of 0, rfind can match only at the beginning, so a result of 0 means
    // the asked name lies below path. The path itself may be asked about, since that is how the
    // reparse point is recognised.
    for (const std::string& asked : files.asked)
      EXPECT_NE(asked.rfind(path + "\\", 0), 0u) << asked;
  }
  // Nothing inside a reparse point inside is looked at either.
  for (const std::string& listed : files.listed)
    EXPECT_NE(files.facts(listed).kind, Kind::ReparsePoint) << listed;
  // What stands now is the guard's folder, and passes its own check.
  EXPECT_EQ(files.at(path).kind, Kind::Folder);
  // Ties prepare to whyNotOurs: if a newly made folder failed this check, the next prepare would
  // set the guard's own folder aside.
  EXPECT_TRUE(folders.whyNotOurs(path, c.use).empty()) << folders.whyNotOurs(path, c.use);
}

INSTANTIATE_TEST_SUITE_P(TrustedFolders, FolderCases, testing::ValuesIn(kFolderCases),
                         [](const testing::TestParamInfo<FolderCase>& param) {
                           // Test names may not contain spaces or punctuation, so "a null DACL"
                           // becomes "anullDACL". Names must also be unique, so two descriptions
                           // that differ only in dropped characters would clash.
                           std::string name;
                           for (const char* c = param.param.what; *c != '\0'; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

// Under Wine every name is owned by the one account Wine runs as, and its rights come from the
// Unix mode: a folder the guard made gives nobody else anything, one made from Linux (0755)
// lets everyone read.
TEST(TrustedFolders, UnderWineTheGuardsOwnAccountOwnsAllAndTheRightsTellAPlantedLedgerFolder) {
  FakeFolderSystem files;
  files.own = kWineUser;
  NameFacts made = ownedBy(Kind::Folder, kWineUser);
  // Replaces the list that ownedBy took over, leaving full rights to SYSTEM and the Wine account
  // alone. The variant below adds a read entry for everyone.
  made.access = {{FakeFolderSystem::kSystem, 0x001f01ff, true, false, true, true},
                 {kWineUser, 0x001f01ff, true, false, true, true}};
  const NameFacts planted = withEntry(made, {kEveryone, 0x001200a9, true, false, true, true});
  files.put(kLedger, made);
  files.put(kL + "\\ledger", ownedBy(Kind::File, kWineUser));
  // The planted folder passes as the store, where others may read, although the same facts are
  // refused as the ledger a few steps later.
  files.put(kStore, planted);
  files.put(kS + "\\set.sdb", ownedBy(Kind::File, kWineUser));
  std::ostringstream log;
  TrustedFolders folders(files, log);
  EXPECT_EQ(folders.whyNotOurs(kLedger, FolderUse::Ledger), "");
  EXPECT_EQ(folders.whyNotOurs(kStore, FolderUse::Store), "");
  files.put(kLedger, planted);
  EXPECT_EQ(folders.whyNotOurs(kLedger, FolderUse::Ledger), "it lets S-1-1-0 in (0x001200a9)");
  // On Windows the guard is SYSTEM: that account is no owner of the guard's.
  files.own = FakeFolderSystem::kSystem;
  // The same object now gives another answer, so the own account is looked up at each check and
  // not remembered from construction. The Wine account's entry is foreign now too, yet the owner
  // is the reason given: ownership is judged before rights.
  EXPECT_EQ(folders.whyNotOurs(kStore, FolderUse::Store), "its owner is S-1-5-21-0-0-0-1000");
}

TEST(TrustedFolders, AnAsideNameTakenIsPassedByAndOneThatCannotBeSetAsideIsNeitherReadNorReplaced) {
  FakeFolderSystem files;
  files.put(kLedger, ownedBy(Kind::Folder, FakeFolderSystem::kChild));
  // Occupies the first choice of aside name, so the rename must go on to the one ending in -1
  // instead of overwriting or giving up.
  files.put(kL + ".aside-" + files.now, ownedBy(Kind::Folder, FakeFolderSystem::kChild));
  std::ostringstream log;
  TrustedFolders folders(files, log);
  EXPECT_TRUE(folders.prepare(kLedger, FolderUse::Ledger)) << log.str();
  EXPECT_EQ(files.renamed.back().second, kL + ".aside-" + files.now + "-1");

  // Held open by its maker, it cannot move: the guard goes without that folder.
  FakeFolderSystem held;
  held.put(kLedger, ownedBy(Kind::Folder, FakeFolderSystem::kChild));
  held.put(kL + "\\ledger", ownedBy(Kind::File, FakeFolderSystem::kChild));
  // Makes the rename fail while the planted folder stays in place. Prepare must then return false,
  // make nothing at that name and leave the child's folder as it was.
  held.failRenaming = true;
  std::ostringstream heldLog;
  TrustedFolders heldFolders(held, heldLog);
  EXPECT_FALSE(heldFolders.prepare(kLedger, FolderUse::Ledger));
  EXPECT_TRUE(held.made.empty());
  EXPECT_NE(heldLog.str().find("cannot be set aside: access denied"), std::string::npos) << heldLog.str();
  EXPECT_EQ(held.at(kLedger).owner, FakeFolderSystem::kChild);

  FakeFolderSystem full;
  // Nothing stands at the path here, so no rename is involved and the failure can come only from
  // making the folder.
  full.failMaking = true;
  std::ostringstream fullLog;
  TrustedFolders fullFolders(full, fullLog);
  EXPECT_FALSE(fullFolders.prepare(kStore, FolderUse::Store));
  EXPECT_NE(fullLog.str().find("cannot make the folder"), std::string::npos) << fullLog.str();
}

// Removal takes the names the guard makes, one by one, and the folder when nothing else is left:
// what a child put there, or a junction, is neither followed nor taken.
TEST(TrustedFolders, RemovalTakesOnlyTheGuardsOwnNamesAndNeverGoesThroughALink) {
  FakeFolderSystem files;
  guardsLedger(files);
  std::ostringstream log;
  TrustedFolders folders(files, log);
  EXPECT_TRUE(folders.remove(kLedger, FolderUse::Ledger)) << log.str();
  EXPECT_FALSE(files.has(kLedger));
  // Four files and the folder itself. The folder can go only after its contents, since it must be
  // empty by then.
  EXPECT_EQ(files.removed.size(), 5u);

  FakeFolderSystem mixed;
  guardsLedger(mixed);
  mixed.put(kL + "\\photos", ownedBy(Kind::ReparsePoint, FakeFolderSystem::kChild));
  // A folder is left alone even under a name that resembles the ledger's. Because it and the
  // junction stay, the folder is not empty and remove returns false, yet the files of the guard
  // are still taken.
  mixed.put(kL + "\\ledger.new", ownedBy(Kind::Folder, FakeFolderSystem::kChild));
  TrustedFolders mixedFolders(mixed, log);
  EXPECT_FALSE(mixedFolders.remove(kLedger, FolderUse::Ledger));
  EXPECT_TRUE(mixed.has(kL + "\\photos"));
  EXPECT_TRUE(mixed.has(kL + "\\ledger.new"));
  EXPECT_FALSE(mixed.has(kL + "\\ledger"));
  for (const std::string& listed : mixed.listed)
    EXPECT_EQ(listed, kL);

  // Here the top folder itself is foreign. Nothing in it may be listed or removed, not even a file
  // called ledger, because through a junction that file would belong to some other folder.
  for (const NameFacts& planted : {ownedBy(Kind::ReparsePoint, FakeFolderSystem::kChild),
                                   ownedBy(Kind::Folder, FakeFolderSystem::kChild)}) {
    FakeFolderSystem other;
    other.put(kLedger, planted);
    other.put(kL + "\\ledger", ownedBy(Kind::File, FakeFolderSystem::kChild));
    TrustedFolders otherFolders(other, log);
    EXPECT_FALSE(otherFolders.remove(kLedger, FolderUse::Ledger));
    EXPECT_TRUE(other.removed.empty());
    EXPECT_TRUE(other.listed.empty());
  }
  FakeFolderSystem none;
  // A folder that does not exist counts as removed, so removal can be repeated without reporting
  // failure.
  EXPECT_TRUE(TrustedFolders(none, log).remove(kStore, FolderUse::Store));
}

// Loads and setAside are both false only for the missing file; otherwise exactly one of them is
// true.
struct LoadCase {
  const char* what;
  NameFacts facts;
  bool loads;
  bool setAside;
};

NameFacts linkedTwice() {
  // The owner and kind would pass, so the second link is the only ground for refusal.
  NameFacts facts = FakeFolderSystem::ours(Kind::File);
  facts.links = 2;
  return facts;
}

// A ledger or history is loaded only when a trusted account owns it; a planted one is set aside
// and said once, and the guard goes on as with none.
TEST(TrustedFolders, OnlyAFileOfTheSystemOrTheAdministratorsIsLoaded) {
  const LoadCase cases[] = {
      {"nothing", NameFacts{}, false, false},
      {"SYSTEM's", FakeFolderSystem::ours(Kind::File), true, false},
      {"the Administrators'", ownedBy(Kind::File, FakeFolderSystem::kAdministrators), true, false},
      {"a child's", ownedBy(Kind::File, FakeFolderSystem::kChild), false, true},
      {"the Users group's", ownedBy(Kind::File, FakeFolderSystem::kUsers), false, true},
      {"a link", FakeFolderSystem::ours(Kind::ReparsePoint), false, true},
      {"a folder", FakeFolderSystem::ours(Kind::Folder), false, true},
      {"a file of two names", linkedTwice(), false, true},
      {"unreadable", unreadable(), false, true},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFolderSystem files;
    const std::string ledger = kL + "\\ledger";
    // A missing file is modelled by planting nothing, so the path is truly absent from the fake.
    if (c.facts.kind != Kind::Missing) files.put(ledger, c.facts);
    std::ostringstream log;
    TrustedFolders folders(files, log);
    EXPECT_EQ(folders.mayLoad(ledger), c.loads);
    EXPECT_EQ(files.has(ledger + ".aside-" + files.now), c.setAside);
    // The file is still at its name exactly when it may be loaded: it was either never there or
    // has been moved away.
    EXPECT_EQ(files.has(ledger), c.loads);
    const std::string said = log.str();
    // Counts line ends, so a refusal must log exactly one line, and a loaded or missing file none.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), c.setAside ? 1 : 0) << said;
    // Set aside, it is gone from the name: the next look finds nothing and says nothing.
    EXPECT_EQ(folders.mayLoad(ledger), c.loads);
    EXPECT_EQ(log.str(), said);
  }
}

}  // namespace
}  // namespace kelvara::guard
