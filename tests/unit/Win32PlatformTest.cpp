/*
 * Runs the Win32 side of the platform layer against the real system: mutex, files, access lists,
 * clock, calendar and program starts. The sharing tests put a known DACL on an object, call
 * shareWithAllUsers and read the DACL back through a fresh handle. The launch tests start a probe
 * that waits for a go file and then writes a report; it learns the path from an environment
 * variable, which must be set before the start. Where the system cannot make or keep what a
 * sharing test needs, that test skips and says why.
 */
#include "BuildSettings.h"
#include "platform/CivilDays.h"
#include "platform/Utf8Path.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32Calendar.h"
#include "platform/win32/Win32CommandLauncher.h"
#include "platform/win32/Win32ElapsedClock.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/Win32KnownFolders.h"
#include "platform/win32/Win32SessionMutex.h"
#include "platform/win32/Win32Shell.h"
#include "tests/support/TempDir.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace kelvara::test {
namespace {

using platform::toUtf8;
using platform::toWide;

// For a missing path this returns INVALID_FILE_ATTRIBUTES, which has all bits set. A test of one
// flag alone would then pass, so compare with that value first.
DWORD attributesOf(const std::string& path) {
  return ::GetFileAttributesW(toWide(path).c_str());
}

TEST(Win32SessionMutex, OneHolderPerSessionAtATime) {
  using platform::MutexResult;
  // Not the program's own name: a copy of the program may run beside the tests.
  const std::string name = "ZarVel2.exe-test-" + std::to_string(::GetCurrentProcessId());
  // Held by pointer so that its handle can be closed while the second object lives on.
  auto first = std::make_unique<platform::Win32SessionMutex>();
  EXPECT_EQ(first->create(name), MutexResult::Created);
  platform::Win32SessionMutex second;
  EXPECT_EQ(second.create(name), MutexResult::AlreadyExists);
  first.reset();  // the first copy ended; the refused one kept no handle
  // A named mutex lasts until its last handle is closed. A handle left over from the refused call
  // would make this answer AlreadyExists.
  EXPECT_EQ(second.create(name), MutexResult::Created);
}

TEST(Win32SessionMutex, AnUnusableNameLosesOnlyTheGuard) {
  platform::Win32SessionMutex mutex;
  // A backslash in an object name ends a namespace such as Global or Local. An unknown namespace
  // makes the creation fail for a reason other than a name in use.
  EXPECT_EQ(mutex.create("NoSuchNamespace\\ZarVel2.exe"), platform::MutexResult::Failed);
}

class Win32FileSystemTest : public ::testing::Test {
 protected:
  TempDir dir;
  platform::Win32FileSystem files;
};

TEST_F(Win32FileSystemTest, KindsAndMovesThatReplaceNothing) {
  const std::string empty = dir.path() + "/empty.sdb";
  const std::string full = dir.path() + "/full.sdb";
  // Opening and closing the stream leaves a file of zero bytes, which is what sets Empty apart
  // from Regular.
  std::ofstream(platform::utf8Path(empty)).close();
  std::ofstream(platform::utf8Path(full)) << "content";
  EXPECT_EQ(files.kindOf(dir.path() + "/missing"), platform::FileKind::Missing);
  EXPECT_EQ(files.kindOf(empty), platform::FileKind::Empty);
  EXPECT_EQ(files.kindOf(full), platform::FileKind::Regular);
  EXPECT_EQ(files.kindOf(dir.path()), platform::FileKind::Other);

  EXPECT_FALSE(files.moveWithoutReplacing(empty, full)) << "a name that is taken stays as it is";
  // Had the empty file replaced this one, the kind would now be Empty.
  EXPECT_EQ(files.kindOf(full), platform::FileKind::Regular);
  EXPECT_TRUE(files.moveWithoutReplacing(full, dir.path() + "/moved.sdb"));
  EXPECT_EQ(files.kindOf(full), platform::FileKind::Missing);
  EXPECT_EQ(files.kindOf(dir.path() + "/moved.sdb"), platform::FileKind::Regular);
}

TEST(Win32ElapsedClock, MovesOnWithTime) {
  const platform::Win32ElapsedClock clock;
  const auto before = clock.milliseconds();
  ::Sleep(120);
  const auto after = clock.milliseconds();
  // The sleep is 120 ms but 100 is enough, since sleeps and tick counts move in steps of several
  // milliseconds. The upper bound leaves room for a busy machine and still catches a wrong unit:
  // microseconds would give about 120000.
  EXPECT_GE(after - before, 100);
  EXPECT_LT(after - before, 5000);
}

TEST_F(Win32FileSystemTest, CreatesMissingParentsUnderUtf8Names) {
  // Two levels are missing, the separators are forward slashes and the path ends in one;
  // createDirectories has to cope with all of that.
  const std::string folder = dir.path() + "/appdata/Quillmar 数据/";
  EXPECT_FALSE(files.exists(folder));
  files.createDirectories(folder);
  EXPECT_TRUE(files.exists(folder));
  // The system sees the decoded name, not the UTF-8 bytes read as ANSI.
  const std::wstring wide = toWide(dir.path()) + L"\\appdata\\Quillmar \u6570\u636e";
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(Win32FileSystemTest, HidingLeavesTheHiddenFlagAlone) {
  const std::string folder = dir.path() + "/Quillmar";
  files.createDirectories(folder);
  // Starts with three other flags to show that setHidden replaces the set instead of adding to it.
  // Afterwards HIDDEN is the only flag beside the directory flag, which the system keeps by
  // itself.
  ASSERT_TRUE(::SetFileAttributesW(toWide(folder).c_str(),
                                   FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM));
  files.setHidden(folder + "/");  // as the store names its folder
  EXPECT_EQ(attributesOf(folder) & ~FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
  // A second call must leave the flag set, not switch it back.
  files.setHidden(folder + "/");
  EXPECT_EQ(attributesOf(folder) & ~FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
}

TEST_F(Win32FileSystemTest, RemovesFilesAndSaysWhenThereWasNone) {
  const std::string file = dir.path() + "/Zarvel 旧.exe";
  std::ofstream(std::filesystem::path(toWide(file))) << "old";
  ASSERT_TRUE(files.exists(file));
  EXPECT_TRUE(files.removeFile(file));
  EXPECT_FALSE(files.exists(file));
  EXPECT_FALSE(files.removeFile(file));
  files.createDirectories(dir.path() + "/folder");
  EXPECT_FALSE(files.removeFile(dir.path() + "/folder")) << "folders are not files";
}

void writeFile(const std::string& path) {
  std::ofstream(std::filesystem::path(toWide(path))) << "store";
}

using Sid = std::vector<BYTE>;

// Returns the SID cut to its real length, or an empty vector on failure, which writeDacl refuses.
// SECURITY_MAX_SID_SIZE is the longest a SID can be, so one call is enough.
Sid wellKnownSid(WELL_KNOWN_SID_TYPE type) {
  Sid sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!::CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
  sid.resize(size);
  return sid;
}

// Returns an empty vector on failure, like wellKnownSid. The buffer takes a TOKEN_USER and the SID
// behind it, at most 68 bytes, so 256 are enough.
Sid currentUserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::vector<BYTE> buffer(256);
  DWORD size = 0;
  const bool read =
      ::GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size);
  ::CloseHandle(token);
  if (!read) return {};
  // This pointer leads into the buffer itself, so the bytes are copied out before the buffer goes.
  const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  const auto begin = static_cast<const BYTE*>(sid);
  return Sid(begin, begin + ::GetLengthSid(sid));
}

// A DACL as the next program reads it: from a fresh handle, with links not followed.
class ReadDacl {
 public:
  explicit ReadDacl(const std::string& path) {
    // READ_CONTROL is the right to read the DACL. The backup flag lets CreateFileW open folders as
    // well as files, and the reparse flag opens a link itself instead of its target.
    const HANDLE object = ::CreateFileW(
        toWide(path).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // Both pointers stay null, so text() gives a placeholder and entries() an empty list.
    if (object == INVALID_HANDLE_VALUE) return;
    ::GetSecurityInfo(object, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl_, nullptr,
                      &descriptor_);
    ::CloseHandle(object);
  }
  ~ReadDacl() {
    // dacl_ points into the descriptor, so this one call releases both. A copy would free the same
    // memory twice, hence the deleted copy operations.
    if (descriptor_ != nullptr) ::LocalFree(descriptor_);
  }
  ReadDacl(const ReadDacl&) = delete;
  ReadDacl& operator=(const ReadDacl&) = delete;

  // SDDL puts the control flags and entries of the DACL into one string, which the tests compare
  // and also print when they fail.
  std::string text() const {
    if (descriptor_ == nullptr) return "(unreadable)";
    LPWSTR sddl = nullptr;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor_, SDDL_REVISION_1,
                                                                DACL_SECURITY_INFORMATION, &sddl, nullptr))
      return "(not convertible)";
    const std::string result = toUtf8(sddl);
    ::LocalFree(sddl);
    return result;
  }

  // Copies each entry as raw bytes, AceSize long, so that entries of different lengths compare
  // whole and outlive this object. One caller takes them from a temporary.
  std::vector<std::vector<BYTE>> entries() const {
    std::vector<std::vector<BYTE>> result;
    for (DWORD i = 0; dacl_ != nullptr && i < dacl_->AceCount; ++i) {
      void* entry = nullptr;
      if (!::GetAce(dacl_, i, &entry)) break;
      const auto begin = static_cast<const BYTE*>(entry);
      result.emplace_back(begin, begin + static_cast<const ACE_HEADER*>(entry)->AceSize);
    }
    return result;
  }

  // One entry must carry all of the rights: that is what a grant writes.
  bool allowsInOneEntry(const Sid& sid, ACCESS_MASK rights) const {
    for (const auto& entry : entries()) {
      // The SID begins at SidStart and runs on past the end of the struct, so it is compared by
      // its address.
      const auto* allowed = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(entry.data());
      if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
          (allowed->Header.AceFlags & INHERIT_ONLY_ACE) == 0 &&
          ::EqualSid(const_cast<DWORD*>(&allowed->SidStart), const_cast<BYTE*>(sid.data())) &&
          (allowed->Mask & rights) == rights)
        return true;
    }
    return false;
  }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  PACL dacl_ = nullptr;
};

// Written as given: SetSecurityInfo under Wine adds the folder's inheritable entries to any DACL.
bool writeDacl(const std::string& path, const std::vector<std::pair<Sid, ACCESS_MASK>>& grants) {
  // An entry takes 8 bytes and a SID of at most 68. Three entries and the 8-byte header come to
  // 236, well within 1024.
  std::vector<BYTE> buffer(1024);
  const auto acl = reinterpret_cast<PACL>(buffer.data());
  if (!::InitializeAcl(acl, static_cast<DWORD>(buffer.size()), ACL_REVISION)) return false;
  // Entries stand in the order given. An empty SID means that its lookup failed; nothing is
  // written then.
  for (const auto& [sid, rights] : grants)
    if (sid.empty() || !::AddAccessAllowedAce(acl, ACL_REVISION, rights, const_cast<BYTE*>(sid.data())))
      return false;
  SECURITY_DESCRIPTOR descriptor{};
  // The descriptor only points to the list, so the buffer must live until the descriptor has been
  // written. The protected flag marks the DACL as closed to entries inherited from the folder.
  if (!::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
      !::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    return false;
  // WRITE_DAC is the right to replace the DACL. A link is opened itself here too, so writing and
  // reading meet the same object.
  const HANDLE object = ::CreateFileW(
      toWide(path).c_str(), READ_CONTROL | WRITE_DAC, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (object == INVALID_HANDLE_VALUE) return false;
  const bool written = ::SetKernelObjectSecurity(object, DACL_SECURITY_INFORMATION, &descriptor);
  ::CloseHandle(object);
  return written;
}

// A DACL that any grant changes: on Windows by the new entry; under Wine, where SetSecurityInfo also
// takes the folder's inheritable entries, through the owner's write bit the DACL is rebuilt from.
bool writeKnownDacl(const std::string& path) {
  // The user gets no write right, which leaves a grant something to add. The owner of an object
  // may still change its DACL, whatever the entries say.
  return writeDacl(path, {{wellKnownSid(WinLocalSystemSid), FILE_ALL_ACCESS},
                          {currentUserSid(), FILE_GENERIC_READ | FILE_GENERIC_EXECUTE}});
}

std::string wineVersion() {
  using WineGetVersion = const char* (*)();
  // Wine's ntdll exports wine_get_version and the one of Windows does not, so a missing export
  // gives an empty string. The handle adds no reference and needs no release.
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const auto address = ntdll != nullptr ? ::GetProcAddress(ntdll, "wine_get_version") : nullptr;
  return address != nullptr ? reinterpret_cast<WineGetVersion>(reinterpret_cast<void*>(address))() : "";
}

// Empty when a file here keeps an entry for Users in its DACL; otherwise why not.
std::string whyUsersEntriesAreLost(const std::string& folder) {
  // The probe lies in the folder the test will use, since what is kept of a DACL depends on the
  // file system there.
  const std::string probe = folder + "\\acl-probe";
  writeFile(probe);
  const Sid users = wellKnownSid(WinBuiltinUsersSid);
  if (!writeDacl(probe, {{wellKnownSid(WinLocalSystemSid), FILE_ALL_ACCESS},
                         {currentUserSid(), FILE_ALL_ACCESS},
                         {users, FILE_GENERIC_READ}}))
    return "no DACL can be written to " + probe + ": error " + std::to_string(::GetLastError());
  const ReadDacl read(probe);
  // The entry is read back because a write can succeed and yet not keep every entry.
  if (read.allowsInOneEntry(users, FILE_GENERIC_READ)) return "";
  std::string reason = "files here keep no DACL entry for BUILTIN\\Users: one written to " + probe +
                       " with SetKernelObjectSecurity reads back as " + read.text();
  const std::string wine = wineVersion();
  if (!wine.empty())
    reason += " (Wine " + wine + " keeps a file's DACL only as the Unix mode bits and rebuilds it from them)";
  return reason;
}

TEST_F(Win32FileSystemTest, SharingGrantsUsersReadAndWriteAndKeepsTheOtherEntries) {
  // Where a Users entry is lost, a correct grant could not be seen either, so the test skips
  // instead of failing.
  const std::string reason = whyUsersEntriesAreLost(dir.path());
  if (!reason.empty()) GTEST_SKIP() << reason;
  const std::string store = dir.path() + "\\set.sdb";
  writeFile(store);
  const auto before = ReadDacl(store).entries();
  files.shareWithAllUsers(store);
  const ReadDacl after(store);
  EXPECT_TRUE(
      after.allowsInOneEntry(wellKnownSid(WinBuiltinUsersSid), FILE_GENERIC_READ | FILE_GENERIC_WRITE))
      << after.text();
  const auto kept = after.entries();
  // Each old entry is looked for byte by byte anywhere in the new list, since a new entry may
  // shift the others.
  for (const auto& entry : before)
    EXPECT_NE(std::find(kept.begin(), kept.end(), entry), kept.end())
        << "an entry was lost: " << after.text();
}

// What shareWithAllUsers is given, and the objects whose DACLs show whether it shared anything.
struct ShareSubject {
  std::string path;
  // Paths whose DACLs are compared before and after the call: the object itself, the nearest
  // existing folder when the object is missing, or both ends of a link.
  std::vector<std::string> watched;
  // Why the subject could not be made on this system; empty when it was made. The test skips with
  // this text.
  std::string cannotMake;
};

struct ShareCase {
  const char* name;
  // Called from the test body, so the files are made in that test's own folder and not when the
  // cases are listed.
  ShareSubject (*make)(const std::string& folder);
  bool shared;  // the watched DACLs change
};

// gtest finds this function through the type's namespace and prints the name instead of the bytes
// of the struct.
void PrintTo(const ShareCase& c, std::ostream* out) {
  *out << c.name;
}

ShareSubject aFile(const std::string& folder) {
  const std::string file = folder + "\\set.sdb";
  writeFile(file);
  return {file, {file}, ""};
}

// A folder that could not be made shows up later, when writeKnownDacl fails on it.
std::string madeFolder(const std::string& folder) {
  const std::string inner = folder + "\\Quillmar";
  ::CreateDirectoryW(toWide(inner).c_str(), nullptr);
  return inner;
}

ShareSubject aFolder(const std::string& folder) {
  const std::string inner = madeFolder(folder);
  return {inner, {inner}, ""};
}

// With no file to share, the call must neither create one nor change the folder around it, so the
// folder is watched.
ShareSubject aMissingFile(const std::string& folder) {
  const std::string inner = madeFolder(folder);
  return {inner + "\\set.sdb", {inner}, ""};
}

// Here the parent is missing too, so the nearest folder that exists is watched.
ShareSubject aFileInAMissingFolder(const std::string& folder) {
  const std::string inner = madeFolder(folder);
  return {inner + "\\missing\\set.sdb", {inner}, ""};
}

// The link is planted where the store belongs; its target is someone else's file.
ShareSubject aSymbolicLinkToAFile(const std::string& folder) {
  const std::string target = folder + "\\elsewhere.sdb";
  const std::string link = folder + "\\set.sdb";
  writeFile(target);
  // The first try uses the flag that lets an account without elevation make links in developer
  // mode. Systems that don't know the flag reject the call, so the second try goes without it.
  if (!::CreateSymbolicLinkW(toWide(link).c_str(), toWide(target).c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
      !::CreateSymbolicLinkW(toWide(link).c_str(), toWide(target).c_str(), 0))
    return {link, {}, "CreateSymbolicLinkW failed here: error " + std::to_string(::GetLastError())};
  // A reported success is not enough: without a reparse point the case would run on something that
  // is no link.
  const DWORD attributes = attributesOf(link);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    std::ostringstream reason;
    reason << "CreateSymbolicLinkW reported success but made no reparse point at " << link
           << " (attributes 0x" << std::hex << attributes << ")";
    const std::string wine = wineVersion();
    if (!wine.empty()) reason << "; Wine " << wine << " makes no symbolic links";
    return {link, {}, reason.str()};
  }
  // The target shows whether the link was followed, and the link whether it was changed itself.
  return {link, {target, link}, ""};
}

class Win32ShareWithAllUsersTest : public ::testing::TestWithParam<ShareCase> {
 protected:
  TempDir dir;
  platform::Win32FileSystem files;
};

TEST_P(Win32ShareWithAllUsersTest, RewritesTheDaclOfAPlainFileOnly) {
  const ShareSubject subject = GetParam().make(dir.path());
  if (!subject.cannotMake.empty()) GTEST_SKIP() << subject.cannotMake;
  std::vector<std::string> before;
  for (const auto& path : subject.watched) {
    ASSERT_TRUE(writeKnownDacl(path)) << path << ": error " << ::GetLastError();
    // The text is read back after the write and not derived from it, because the file system may
    // keep something other than what was written.
    before.push_back(ReadDacl(path).text());
  }
  const bool existed = files.exists(subject.path);
  files.shareWithAllUsers(subject.path);
  // Sharing must not create a missing file or remove one that is there.
  EXPECT_EQ(files.exists(subject.path), existed);
  for (std::size_t i = 0; i < subject.watched.size(); ++i) {
    if (GetParam().shared)
      EXPECT_NE(ReadDacl(subject.watched[i]).text(), before[i]) << subject.watched[i];
    else
      EXPECT_EQ(ReadDacl(subject.watched[i]).text(), before[i]) << subject.watched[i];
  }
}

// The last argument turns each case's name into a part of the test's name, where gtest takes only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Win32FileSystem, Win32ShareWithAllUsersTest,
                         ::testing::Values(ShareCase{"File", aFile, true},
                                           ShareCase{"Folder", aFolder, false},
                                           ShareCase{"SymbolicLinkToAFile", aSymbolicLinkToAFile, false},
                                           ShareCase{"MissingFile", aMissingFile, false},
                                           ShareCase{"FileInAMissingFolder", aFileInAMissingFolder, false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(Win32KnownFolders, TheCommonAppDataFolderExistsWithoutATrailingSeparator) {
  const std::string folder = platform::Win32KnownFolders().commonAppData();
  // Three characters are the least for a drive root such as C:\, and with them the reads below
  // stay in range.
  ASSERT_GE(folder.size(), 3u);
  EXPECT_EQ(folder.substr(1, 2), ":\\") << folder;
  EXPECT_NE(folder.back(), '\\');
  EXPECT_NE(folder.back(), '/');
  const DWORD attributes = attributesOf(folder);
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << folder;
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

TEST(Win32Calendar, TodayIsTheLocalDate) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_s(&local, &now);
    const auto today = platform::Win32Calendar().today();
    if (std::time(nullptr) / 86400 != now / 86400) continue;  // midnight passed in between
    // tm counts years from 1900 and months from 0, so December 2026 is held as 126 and 11.
    EXPECT_EQ(today.year, local.tm_year + 1900);
    EXPECT_EQ(today.month, local.tm_mon + 1);
    EXPECT_EQ(today.day, local.tm_mday);
    return;
  }
}

// Dates in a named zone, whatever zone is in force: the zone in force itself, and zones of a
// whole offset without daylight saving, against UTC's date.
TEST(Win32Calendar, ADateInAZoneOfItsNameIsThatZones) {
  const platform::Win32Calendar calendar;
  const std::string inForce = calendar.zoneName();
  ASSERT_FALSE(inForce.empty()) << "the system names the zone in force";
  // Both dates are asked for this one moment, so they cannot fall on different sides of midnight.
  const std::int64_t now = calendar.utcSeconds();
  const auto own = calendar.dateIn(inForce, now);
  ASSERT_TRUE(own) << inForce;
  const auto local = calendar.dateAt(now);
  EXPECT_EQ(std::tie(own->year, own->month, own->day), std::tie(local.year, local.month, local.day))
      << inForce;
  struct Case {
    const char* zone;
    std::optional<int> offsetHours;  // nothing: no such zone
  };
  // UTC stands between two far offsets, +14 and -12, which give different dates for the same
  // moment. The last three names must give no date: an unknown zone, an empty name, and a path
  // that leads to a real zone.
  const Case cases[] = {
      {"UTC", 0},
      {"Line Islands Standard Time", 14},
      {"Dateline Standard Time", -12},
      {"Mars Standard Time", std::nullopt},
      {"", std::nullopt},
      {"..\\Time Zones\\UTC", std::nullopt},
  };
  // Around a day's turn in each zone, and at noon UTC.
  const std::int64_t day = 20'803;  // 2026-12-15
  for (const auto& c : cases) {
    // At +14 the day turns at 10:00 UTC, so the second moment is 23:59:59 there and the third is
    // midnight of the next day. At -12 it turns at noon UTC, so the first moment is midnight there
    // and the other two still belong to the day before.
    for (const std::int64_t moment :
         {day * 86400 + 43200, day * 86400 + 9 * 3600 + 59 * 60 + 59, day * 86400 + 10 * 3600}) {
      SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(moment));
      const auto date = calendar.dateIn(c.zone, moment);
      // ASSERT and not EXPECT, because the lines below read both values.
      ASSERT_EQ(date.has_value(), c.offsetHours.has_value());
      if (!date) continue;
      // The expected date comes from whole days after adding the offset. At +14 and 10:00 UTC,
      // 36000 + 50400 makes 86400 seconds, one full day more. At -12 the same moment gives 36000 -
      // 43200 = -7200, and rounding down puts it in the day before.
      const auto civil = platform::civilFromDays(platform::floorDiv(moment + *c.offsetHours * 3600, 86400));
      EXPECT_EQ(std::tie(date->year, date->month, date->day), std::tie(civil.year, civil.month, civil.day));
    }
  }
}

// Cuts the test program's path before its last backslash; the programs the tests start are
// expected beside it, and callers add their own separator.
std::string ownFolder() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path);
  return toUtf8(folder.substr(0, folder.find_last_of(L'\\')));
}

// A file that cannot be opened gives an empty string, which the recorder test counts on while the
// log is not there yet. Binary mode keeps the line ends as written.
std::string readFile(const std::string& path) {
  std::ifstream file(std::filesystem::path(toWide(path)), std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// ASSERT_TRUE ends only this helper. The test that called it goes on with the failure recorded.
void copyFile(const std::string& from, const std::string& to) {
  ASSERT_TRUE(::CopyFileW(toWide(from).c_str(), toWide(to).c_str(), FALSE)) << from << " -> " << to;
}

// The probe reports how it was started once the test lets it go on.
class Win32LaunchTest : public ::testing::Test {
 protected:
  // A started program inherits a copy of this environment, so the variable must be in place before
  // a launch.
  void SetUp() override { ::SetEnvironmentVariableW(L"KELVARA_PROBE_REPORT", toWide(report).c_str()); }
  // A null value removes the variable, so programs started by later tests don't inherit it.
  void TearDown() override { ::SetEnvironmentVariableW(L"KELVARA_PROBE_REPORT", nullptr); }

  bool reported() const { return ::GetFileAttributesW(toWide(report).c_str()) != INVALID_FILE_ATTRIBUTES; }

  // Lets a waiting probe go on and returns its report; empty when none came within the time.
  // Generous: under a loaded Wine, a start through the shell has taken over 15 s.
  std::string release(std::chrono::milliseconds patience = std::chrono::seconds(60)) {
    std::ofstream(std::filesystem::path(toWide(report + ".go"))) << "go";
    // Only the pauses are counted: 60 s are 3000 rounds of 20 ms, and the real time can be longer.
    for (auto waited = std::chrono::milliseconds(0); waited < patience;
         waited += std::chrono::milliseconds(20)) {
      if (reported()) return readFile(report);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }

  TempDir dir;
  // Given as the system folder, it holds nothing that a bare name could find.
  TempDir emptySystemFolder;
  const std::string probe = ownFolder() + "\\kelvara_launch_probe.exe";
  // Members are built in the order they are declared, so dir must stand above this line.
  const std::string report = dir.path() + "\\report";
};

TEST_F(Win32LaunchTest, StartsTheProgramHiddenWithItsArgumentsIntactWithoutWaiting) {
  platform::Win32CommandLauncher launcher(emptySystemFolder.path());
  // The arguments go through the quoting rules of a Windows command line. Blanks and tabs need
  // quotes, a quote needs a backslash before it, and backslashes are doubled only in front of a
  // quote, which includes the closing one after C:\Program Files\. The empty argument survives
  // only as a pair of quotes.
  launcher.startHidden({probe, "/F", "with space", "quote\"inside", "trailing\\", "two\\\\\"quote", "",
                        "tab\there", "C:\\Program Files\\", "数据"});
  EXPECT_FALSE(reported()) << "the launcher returned only after the program ended";
  // show=0 is the value of SW_HIDE.
  EXPECT_EQ(release(),
            "show=0\ngo=seen\n"
            "arg=/F\narg=with space\narg=quote\"inside\narg=trailing\\\narg=two\\\\\"quote\narg=\n"
            "arg=tab\there\narg=C:\\Program Files\\\narg=数据\n");
}

TEST_F(Win32LaunchTest, ABareNameIsTakenFromTheSystemFolder) {
  TempDir systemFolder;
  // The copy's new name exists in this folder, so a start shows that the lookup went there.
  copyFile(probe, systemFolder.path() + "\\probe.exe");
  platform::Win32CommandLauncher launcher(systemFolder.path());
  launcher.startHidden({"probe.exe", "-s", "-t", "0"});
  EXPECT_EQ(release(), "show=0\ngo=seen\narg=-s\narg=-t\narg=0\n");
}

TEST_F(Win32LaunchTest, NothingElseIsLookedUpInTheSearchPathOrTheCurrentFolder) {
  TempDir searchFolder;
  copyFile(probe, searchFolder.path() + "\\probe.exe");
  wchar_t oldFolder[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, oldFolder);
  // An environment variable holds at most 32767 characters, so one call is enough. The returned
  // length leaves out the zero and cuts the string to size.
  std::wstring oldPath(32767, L'\0');
  oldPath.resize(::GetEnvironmentVariableW(L"PATH", oldPath.data(), static_cast<DWORD>(oldPath.size())));
  ::SetEnvironmentVariableW(L"PATH", (toWide(searchFolder.path()) + L";" + oldPath).c_str());
  // The copy now lies both in the first folder of PATH and in the current folder, where an
  // ordinary search would find it.
  ASSERT_TRUE(::SetCurrentDirectoryW(toWide(searchFolder.path()).c_str()));

  platform::Win32CommandLauncher launcher(emptySystemFolder.path());
  const std::string folder = searchFolder.path();
  // Bare names with and without the extension, relative paths, a name relative to the drive's
  // current folder such as C:probe.exe, a rooted path without a drive, a full path in quotes, and
  // an empty name. None of them is a plain full path.
  for (const std::string& program :
       {std::string("probe.exe"), std::string("probe"), std::string(".\\probe.exe"),
        std::string("sub\\..\\probe.exe"), folder.substr(0, 2) + "probe.exe",
        folder.substr(2) + "\\probe.exe", std::string("\"") + folder + "\\probe.exe\"", std::string()}) {
    launcher.startHidden({program, "ran"});
    // From position 0, rfind can match only at the start, so 0 would mean a path inside the search
    // folder.
    EXPECT_NE(launcher.programPath(program).rfind(toWide(folder), 0), 0u) << program;
  }
  // A command without even a program name must be put up with and start nothing.
  launcher.startHidden({});
  // An empty report is the result hoped for, so the whole time is waited out; 1.5 s keeps that
  // short.
  const std::string leftover = release(std::chrono::milliseconds(1500));

  ::SetCurrentDirectoryW(oldFolder);
  ::SetEnvironmentVariableW(L"PATH", oldPath.c_str());
  EXPECT_EQ(leftover, "");
}

TEST(Win32CommandLauncher, BareNamesResolveInTheRealSystemFolder) {
  const std::wstring path = platform::Win32CommandLauncher().programPath("cmd.exe");
  // 17 is the length of \system32\cmd.exe. The check keeps the subtraction below from wrapping,
  // and the comparison ignores case because the folder's spelling differs between systems.
  ASSERT_GT(path.size(), 17u);
  EXPECT_EQ(_wcsicmp(path.substr(path.size() - 17).c_str(), L"\\system32\\cmd.exe"), 0) << toUtf8(path);
  EXPECT_NE(::GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Win32LaunchTest, TheShellOpensADocumentShownWithoutParameters) {
  platform::Win32Shell shell;
  // To open an executable is to run it, so the probe can serve as the document and report how it
  // was shown.
  EXPECT_TRUE(shell.openDocument(probe));
  // show=1 is SW_SHOWNORMAL, and the missing arg lines show that no parameters were passed.
  EXPECT_EQ(release(), "show=1\ngo=seen\n");
}

TEST(Win32Shell, ADocumentThatNothingOpensIsAFailure) {
  TempDir dir;
  const std::string unknownType = dir.path() + "\\page.kelvara-no-such-type";
  std::ofstream(std::filesystem::path(toWide(unknownType))) << "page";
  platform::Win32Shell shell;
  // The first document exists but has a type without a program; the second has an ordinary type
  // but does not exist.
  for (const std::string& document : {unknownType, dir.path() + "\\missing.html"})
    EXPECT_FALSE(shell.openDocument(document)) << document;
}

TEST(Win32DevelopmentBuild, TheSystemCommandsAreRecordersThatRecord) {
  TempDir dir;
  const std::string log = dir.path() + "\\calls.log";
  ::SetEnvironmentVariableW(L"KELVARA_RECORDER_LOG", toWide(log).c_str());
  const auto commands = {&build::kPowerOffCommand, &build::kWakeScreenCommand};
  // Checked before anything starts: a test must never start shutdown.exe, not even under Wine.
  for (const auto* command : commands) {
    ASSERT_EQ(command->size(), 1u);
    // A failed ASSERT leaves the test before the launcher is made, so neither command runs unless
    // both paths lie in a recorder folder.
    ASSERT_NE(command->front().find("\\recorder\\"), std::string::npos) << command->front();
  }
  platform::Win32CommandLauncher launcher;
  for (const auto* command : commands)
    launcher.startHidden(*command);
  // The two programs run side by side and may write in either order, so a set is compared.
  std::set<std::string> calls;
  for (int i = 0; i < 500 && calls.size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::istringstream lines(readFile(log));
    // The log is read afresh in each round, and clearing first drops a line that was read half
    // written. 500 rounds of 20 ms allow about 10 s.
    calls.clear();
    // The cut falls after the first blank. In a line without one, npos + 1 wraps to 0 and the line
    // stays whole.
    for (std::string line; std::getline(lines, line);)
      calls.insert(line.substr(line.find(' ') + 1));  // without the time
  }
  ::SetEnvironmentVariableW(L"KELVARA_RECORDER_LOG", nullptr);
  EXPECT_EQ(calls, (std::set<std::string>{"poweroff ", "wake-screen "}));
}

}  // namespace
}  // namespace kelvara::test
