#include "guard/win32/ServiceFolderRule.h"
#include "guard/win32/SetupAnswers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvara::guard {
namespace {

constexpr const char* kSystem = "S-1-5-18";
constexpr const char* kAdministrators = "S-1-5-32-544";
constexpr const char* kTrustedInstaller = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr const char* kUsers = "S-1-5-32-545";
constexpr const char* kAuthenticatedUsers = "S-1-5-11";
constexpr const char* kEveryone = "S-1-1-0";
constexpr const char* kInteractive = "S-1-5-4";
constexpr const char* kCreatorOwner = "S-1-3-0";
constexpr const char* kInstaller = "S-1-5-21-1-2-3-500";
constexpr const char* kChild = "S-1-5-21-1-2-3-1001";

// The access mask's bits as Windows gives them.
constexpr std::uint32_t kReadExecute = 0x1200A9;
constexpr std::uint32_t kModify = 0x1301BF;
constexpr std::uint32_t kFullControl = 0x1F01FF;
constexpr std::uint32_t kAddFile = 0x2;
constexpr std::uint32_t kAddFolder = 0x4;
constexpr std::uint32_t kDeleteChild = 0x40;
constexpr std::uint32_t kWriteDac = 0x40000;
constexpr std::uint32_t kGenericWrite = 0x40000000;

using Kind = ObjectRights::Kind;

// C:\Program Files as Windows 10 sets it up, and what it passes on to a folder made inside.
std::vector<AccessEntry> programFiles() {
  return {{kTrustedInstaller, kFullControl, true, false}, {kSystem, kModify, true, false},
          {kAdministrators, kModify, true, false},        {kUsers, kReadExecute, true, false},
          {kCreatorOwner, 0x10000000, true, true},        {kSystem, 0x10000000, true, true}};
}

ObjectRights object(Kind kind, std::vector<AccessEntry> dacl, std::string owner = kAdministrators) {
  return ObjectRights{kind, kind == Kind::Above ? "C:\\Program Files" : "C:\\Program Files\\Kelvara",
                      true, std::move(owner),
                      true, std::move(dacl)};
}

// The programs, their folder and the folder above, each with the rights of Program Files except
// what a case changes.
std::vector<ObjectRights> installation(Kind changed, std::vector<AccessEntry> added, std::string owner = "") {
  std::vector<ObjectRights> objects;
  for (Kind kind : {Kind::Program, Kind::Folder, Kind::Above}) {
    auto dacl = programFiles();
    if (kind == changed) dacl.insert(dacl.end(), added.begin(), added.end());
    objects.push_back(object(kind, dacl, kind == changed && !owner.empty() ? owner : kTrustedInstaller));
  }
  return objects;
}

TEST(ServiceFolderRule, RefusesWhatAUserMayChangeOnTheWayToTheService) {
  struct Case {
    const char* name;
    Kind kind;
    std::vector<AccessEntry> added;
    std::string owner;
    bool fit;
  };
  const Case cases[] = {
      {"Program Files as it is", Kind::Folder, {}, "", true},
      {"users may read and run the programs", Kind::Program, {{kUsers, kReadExecute, true, false}}, "", true},
      {"the administrator who installs owns the folder",
       Kind::Folder,
       {{kInstaller, kFullControl, true, false}},
       kInstaller,
       true},
      {"users may add files to the folder", Kind::Folder, {{kUsers, kAddFile, true, false}}, "", false},
      {"authenticated users may modify the folder (C:\\ passes that on)",
       Kind::Folder,
       {{kAuthenticatedUsers, kModify, true, false}},
       "",
       false},
      {"everyone may add folders", Kind::Folder, {{kEveryone, kAddFolder, true, false}}, "", false},
      {"interactive users may write the guard's program",
       Kind::Program,
       {{kInteractive, kGenericWrite, true, false}},
       "",
       false},
      {"the child's own account may change the folder's rights",
       Kind::Folder,
       {{kChild, kWriteDac, true, false}},
       "",
       false},
      {"the child owns the folder", Kind::Folder, {}, kChild, false},
      {"users may delete what is in the folder above: ours renamed away",
       Kind::Above,
       {{kUsers, kDeleteChild, true, false}},
       "",
       false},
      {"users may add files beside ours in the folder above",
       Kind::Above,
       {{kUsers, kAddFile, true, false}},
       "",
       true},
      {"users may write what is made later, not the folder itself",
       Kind::Folder,
       {{kUsers, kModify, true, true}},
       "",
       true},
      {"a deny entry is not weighed: write allowed is refused",
       Kind::Folder,
       {{kUsers, kModify, false, false}, {kUsers, kModify, true, false}},
       "",
       false},
  };
  for (const Case& c : cases) {
    const auto problems = ServiceFolderRule::problems(installation(c.kind, c.added, c.owner), kInstaller);
    EXPECT_EQ(problems.empty(), c.fit) << c.name << (problems.empty() ? "" : ": " + problems.front());
  }
}

TEST(ServiceFolderRule, NamesTheAccountAndWhatItMay) {
  const auto problems =
      ServiceFolderRule::problems(installation(Kind::Folder, {{kUsers, kModify, true, false}}), kInstaller);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("Users may write or add files"), std::string::npos) << problems[0];
  EXPECT_NE(problems[0].find("C:\\Program Files\\Kelvara"), std::string::npos) << problems[0];
}

TEST(ServiceFolderRule, RefusesAFolderWhoseRightsAreUnknownOrOpen) {
  auto unread = installation(Kind::Folder, {});
  unread[1].read = false;
  EXPECT_EQ(ServiceFolderRule::problems(unread, kInstaller).size(), 1u);
  auto open = installation(Kind::Folder, {});
  open[1].hasDacl = false;
  open[1].dacl.clear();
  EXPECT_EQ(ServiceFolderRule::problems(open, kInstaller).size(), 1u);
  // Nobody installs: only the system's own accounts are trusted.
  EXPECT_FALSE(ServiceFolderRule::problems(installation(Kind::Folder, {}, kInstaller), "").empty());
}

TEST(SetupAnswers, TakesThePasswordFromInputAndNeverTheStores) {
  using Password = SetupAnswers::Password;
  struct Case {
    const char* input;
    bool ledgerHoldsPassword;
    Password choice;
    const char* password;
    const char* minutes;
  };
  const Case cases[] = {
      {"4711\n90\n", false, Password::Set, "4711", "90"},
      {"4711\r\n90\r\n", false, Password::Set, "4711", "90"},
      {"12345678", false, Password::Set, "12345678", ""},
      {"4711\n\n", true, Password::Set, "4711", ""},
      {"", true, Password::Keep, "", ""},
      {"\n", true, Password::Keep, "", ""},
      {"", false, Password::Refuse, "", ""},
      {"\r\n\r\n", false, Password::Refuse, "", ""},
      {"123456789\n", false, Password::Invalid, "123456789", ""},
      {"47a1\n", true, Password::Invalid, "47a1", ""},
      {"4711\n1000\n", false, Password::Invalid, "4711", "1000"},
      {"4711\n0\n", false, Password::Invalid, "4711", "0"},
      // A budget alone changes nothing: that needs the parent's password.
      {"\n90\n", true, Password::Invalid, "", "90"},
      {"4711\n90\nwhatever follows\n", false, Password::Set, "4711", "90"},
  };
  for (const Case& c : cases) {
    const auto answers = SetupAnswers::parse(c.input);
    EXPECT_EQ(answers.password, c.password) << c.input;
    EXPECT_EQ(answers.minutes, c.minutes) << c.input;
    EXPECT_EQ(answers.choose(c.ledgerHoldsPassword), c.choice) << c.input;
  }
  auto answers = SetupAnswers::parse("4711\n");
  answers.forget();
  EXPECT_TRUE(answers.password.empty());
}

}  // namespace
}  // namespace kelvara::guard
