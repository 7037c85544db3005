#include "budget/DateText.h"
#include "budget/PasswordHash.h"
#include "guard/DeadlineGuardStore.h"
#include "guard/GuardService.h"
#include "guard/store/SqlCipherGuardStore.h"
#include "guard/win32/GuardServiceNames.h"
#include "guard/win32/LoopWatchdog.h"
#include "guard/win32/SessionSource.h"
#include "guard/win32/SessionWatch.h"
#include "guard/win32/Win32FolderSystem.h"
#include "guard/win32/Win32GuardLedger.h"
#include "guard/win32/Win32StoreNames.h"
#include "guard/win32/WtsSessionSource.h"
#include "platform/SystemCrypto.h"
#include "platform/win32/CngCrypto.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32Calendar.h"
#include "platform/win32/Win32FileSystem.h"
#include "tests/support/FakeFolderSystem.h"
#include "tests/support/FakeGuardLedger.h"
#include "tests/support/FakeGuardStore.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kelvara::guard {
namespace {

// The guard on Windows' own calendar, its ledger's zone UTC-12 and the zone in force another (run
// under Wine with TZ=Pacific/Kiritimati too, UTC+14: a day and two hours ahead, so that the dates
// always differ): the ledger's day goes on in the ledger's zone, with what was left of it, and
// brings no new day and no new budget.
TEST(Win32GuardZone, TheLedgersZoneIsTheDaysWhateverZoneIsInForce) {
  const platform::Win32Calendar calendar;
  const std::string inForce = calendar.zoneName();
  ASSERT_FALSE(inForce.empty());
  const std::string kept = "Dateline Standard Time";
  const auto keptToday = calendar.dateIn(kept, calendar.utcSeconds());
  ASSERT_TRUE(keptToday) << "the system knows " << kept;
  const std::string day = dateText(*keptToday);
  test::FakeGuardStore store;
  test::FakeGuardLedger ledger;
  LedgerRow row{
      {day, "guard$00112233445566778899aabbccddeeff", "010:00", "004:00"}, "", WeekPlan(10), {}, {}};
  row.zone = kept;
  ledger.kept = row;
  store.row = row.row;
  const PasswordHash hasher(platform::systemCrypto(), 1000);
  std::ostringstream log;
  std::int64_t nowMs = 0;
  GuardService service(
      store, ledger, hasher, platform::systemCrypto(), calendar, GuardTimings{}, [&nowMs] { return nowMs; },
      [] { return std::string("12:00:00"); }, log);
  service.start();
  for (int second = 0; second < 3; ++second) {
    nowMs += 1000;
    service.tick(nowMs, {});
  }
  service.stop();
  ASSERT_TRUE(ledger.kept);
  EXPECT_EQ(ledger.kept->row.Today, day) << "in force: " << inForce << "\n" << log.str();
  EXPECT_EQ(ledger.kept->row.Resttime, "004:00") << "no new budget";
  EXPECT_EQ(ledger.kept->zone, kept);
  EXPECT_NE(log.str().find("the day is taken in the time zone Dateline Standard Time"), std::string::npos)
      << log.str();
}

// WTS's sessions as the guard counts them: the system's own word on who is active, nobody for
// session 0, the logon screen or an account the system does not know.
TEST(WtsSessionSource, MapsWhatWtsReportsOntoTheGuardsSessions) {
  const std::map<std::wstring, std::uint32_t> accounts{{L"PC\\child", 1001}, {L"PC\\parent", 1000}};
  const auto idOf = [&](const std::wstring& name) -> std::optional<std::uint32_t> {
    const auto found = accounts.find(name);
    return found == accounts.end() ? std::nullopt : std::optional<std::uint32_t>(found->second);
  };
  struct Case {
    const char* name;
    WtsSessionSource::Entry entry;
    std::optional<UserSession> counted;
  };
  const Case cases[] = {
      {"the child at the console", {1, WTSActive, L"PC", L"child"}, UserSession{"1", "child", 1001, true}},
      {"the parent over remote desktop",
       {3, WTSActive, L"PC", L"parent"},
       UserSession{"3", "parent", 1000, true}},
      {"switched away from", {2, WTSDisconnected, L"PC", L"child"}, UserSession{"2", "child", 1001, false}},
      {"connected, not logged on",
       {4, WTSConnected, L"PC", L"child"},
       UserSession{"4", "child", 1001, false}},
      {"the services' session", {0, WTSDisconnected, L"NT AUTHORITY", L"SYSTEM"}, std::nullopt},
      {"the logon screen", {5, WTSConnected, L"", L""}, std::nullopt},
      {"an account the system does not know", {6, WTSActive, L"PC", L"gone"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sessions = WtsSessionSource::mapped({c.entry}, idOf);
    ASSERT_EQ(sessions.size(), c.counted ? 1u : 0u);
    if (!c.counted) continue;
    EXPECT_EQ(sessions[0].id, c.counted->id);
    EXPECT_EQ(sessions[0].user, c.counted->user);
    EXPECT_EQ(sessions[0].uid, c.counted->uid);
    EXPECT_EQ(sessions[0].active, c.counted->active);
  }
}

class FakeSessionSource : public SessionSource {
 public:
  std::optional<std::vector<UserSession>> sessions() override {
    ::InterlockedIncrement(&asked);
    if (hang != nullptr) ::WaitForSingleObject(hang, INFINITE);
    if (fails) return std::nullopt;
    return given;
  }
  std::vector<UserSession> given{{"1", "child", 1001, true}};
  bool fails = false;
  HANDLE hang = nullptr;
  volatile LONG asked = 0;
};

void answer(SessionWatch& watch) {
  ASSERT_EQ(::WaitForSingleObject(watch.answered(), 5000), WAIT_OBJECT_0);
  watch.take();
}

// Asked on its own thread, at once after a change notice and every few seconds otherwise; a
// source that fails or hangs leaves the sessions it last gave.
TEST(SessionWatch, AsksOffTheLoopAndKeepsTheLastAnswer) {
  FakeSessionSource source;
  std::ostringstream log;
  {
    SessionWatch watch({&source}, log);
    watch.second(0);
    answer(watch);
    ASSERT_EQ(watch.sessions().size(), 1u);
    watch.second(1000);
    EXPECT_EQ(::WaitForSingleObject(watch.answered(), 200), static_cast<DWORD>(WAIT_TIMEOUT))
        << "not due yet";
    source.given.push_back({"2", "parent", 1000, true});
    watch.changed();
    watch.second(2000);
    answer(watch);
    EXPECT_EQ(watch.sessions().size(), 2u);

    source.fails = true;
    watch.second(8000);
    answer(watch);
    EXPECT_EQ(watch.sessions().size(), 2u);
    EXPECT_NE(log.str().find("still count"), std::string::npos) << log.str();

    source.fails = false;
    source.hang = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    watch.second(14000);
    watch.second(20000);  // one question at a time
    EXPECT_EQ(::WaitForSingleObject(watch.answered(), 200), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(watch.sessions().size(), 2u);
    ::SetEvent(source.hang);
    answer(watch);
  }
  ::CloseHandle(source.hang);
}

// Two sources, one of which fails now and then (WTS before it is up at boot): what the other
// says counts all the same, and the failing one stands by its own last answer.
TEST(SessionWatch, ASourceThatFailsDropsNothingTheOthersSaid) {
  struct Round {
    const char* name;
    bool wtsFails;
    std::vector<UserSession> wts;
    bool fileFails;
    std::vector<UserSession> file;
    std::vector<std::string> counted;  // the sessions' ids
  };
  const UserSession child{"1", "child", 1001, true};
  const UserSession parent{"2", "parent", 1000, true};
  const UserSession guest{"3", "guest", 1002, true};
  const Round rounds[] = {
      {"WTS not up yet at boot", true, {child}, false, {guest}, {"3"}},
      {"WTS up", false, {child}, false, {guest}, {"1", "3"}},
      {"WTS failing: its last answer stands, the other's new one counts",
       true,
       {},
       false,
       {guest, parent},
       {"1", "3", "2"}},
      {"the other failing", false, {}, true, {}, {"3", "2"}},
      {"both failing", true, {child}, true, {}, {"3", "2"}},
      {"both answering", false, {parent}, false, {}, {"2"}},
  };
  FakeSessionSource wts;
  FakeSessionSource file;
  std::ostringstream log;
  SessionWatch watch({&wts, &file}, log);
  std::int64_t nowMs = 0;
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.name);
    wts.fails = round.wtsFails;
    wts.given = round.wts;
    file.fails = round.fileFails;
    file.given = round.file;
    watch.changed();
    watch.second(nowMs += 1000);
    answer(watch);
    std::vector<std::string> counted;
    for (const auto& session : watch.sessions())
      counted.push_back(session.id);
    EXPECT_EQ(counted, round.counted);
  }
  EXPECT_NE(log.str().find("still count"), std::string::npos) << log.str();
}

// The watchdog reads the loop's own clock, which stands still while the machine sleeps: only time
// that clock counted without a turn is a hang, however long the machine was away meanwhile.
TEST(LoopWatchdog, EndsTheGuardOnlyWhenTheLoopsOwnClockSaysItHangs) {
  const struct {
    std::int64_t lastTurnMs;
    std::int64_t nowMs;
    bool hung;
  } cases[] = {
      {0, 0, false}, {0, 19999, false}, {0, 20000, true}, {500000, 519000, false}, {500000, 530000, true}};
  for (const auto& c : cases)
    EXPECT_EQ(LoopWatchdog::hung(c.lastTurnMs, c.nowMs), c.hung) << c.lastTurnMs << " " << c.nowMs;

  std::atomic<std::int64_t> nowMs{1000};
  const HANDLE ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::ostringstream log;
  {
    LoopWatchdog watchdog([] { return std::int64_t{1000}; }, [&] { return nowMs.load(); }, log,
                          [&] { ::SetEvent(ended); }, 10);
    EXPECT_EQ(::WaitForSingleObject(ended, 100), static_cast<DWORD>(WAIT_TIMEOUT))
        << "real time passes, the loop's clock does not";
    nowMs = 21000;
    EXPECT_EQ(::WaitForSingleObject(ended, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  }
  ::CloseHandle(ended);
  EXPECT_NE(log.str().find("has not turned for 20 s"), std::string::npos) << log.str();
}

// The real store, which a child opened without sharing before the guard did (at boot, say):
// SQLite's own retries on it outlast the loop's wait, and the loop waits no longer than that;
// once the child lets go, the store answers again, made anew where it had to be.
TEST(DeadlineGuardStore, ARealStoreOpenedWithoutSharingHoldsNothingUp) {
  struct Parts {
    Parts(const std::string& folder, std::ostream& log)
        : store(folder, "brqzt_wn", crypto, files, names, log) {}
    platform::CngCrypto crypto;
    platform::Win32FileSystem files;
    Win32StoreNames names;
    SqlCipherGuardStore store;
  };
  test::TempDir dir;
  std::ostringstream log;
  std::string path;
  const auto make = [&](std::ostream& lines) {
    auto parts = std::make_shared<Parts>(dir.path(), lines);
    path = parts->store.storePath();
    return std::shared_ptr<GuardStore>(parts, &parts->store);
  };
  const LoadedSettings row{"2026-12-15", "token", "010:00", "007:00"};
  {
    DeadlineGuardStore before(make, log);
    ASSERT_TRUE(before.replace(row)) << log.str();
  }
  const HANDLE child = ::CreateFileW(platform::toWide(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(child, INVALID_HANDLE_VALUE) << ::GetLastError();
  DeadlineGuardStore store(make, log);
  EXPECT_NE(store.read().state, StoreReading::State::Row) << log.str();
  EXPECT_FALSE(store.writeRemaining("006:00"));
  ::CloseHandle(child);

  // As the guard's seconds do: an unreadable store is made anew from what the guard knows.
  bool answered = false;
  for (int second = 0; second < 200 && !answered; ++second) {
    const StoreReading reading = store.read();
    answered = reading.state == StoreReading::State::Row;
    if (answered) {
      EXPECT_EQ(reading.row.Resttime, "007:00");
    } else {
      if (reading.state == StoreReading::State::Unreadable) store.replace(row);
      ::Sleep(50);
    }
  }
  EXPECT_TRUE(answered) << log.str();
  EXPECT_TRUE(store.writeRemaining("006:00")) << log.str();
}

// The rights as the service and the ledger folder are given them: what Wine does not keep is
// checked here from the descriptors themselves.
struct Ace {
  std::string sid;
  DWORD mask;
  bool operator==(const Ace&) const = default;
};

std::vector<Ace> allowedOf(const wchar_t* sddl, bool& isProtected) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  EXPECT_TRUE(
      ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  isProtected = (control & SE_DACL_PROTECTED) != 0;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  std::vector<Ace> aces;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    ::GetAce(dacl, i, &entry);
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    wchar_t* text = nullptr;
    ::ConvertSidToStringSidW(&allowed->SidStart, &text);
    std::wstring wide(text);
    ::LocalFree(text);
    aces.push_back({std::string(wide.begin(), wide.end()), allowed->Mask});
  }
  ::LocalFree(descriptor);
  return aces;
}

TEST(GuardServiceRights, InteractiveUsersMayOnlyQueryTheServiceAndNobodyButTheSystemEntersTheLedger) {
  bool isProtected = false;
  const std::vector<Ace> service = allowedOf(service_names::kServiceSddl, isProtected);
  EXPECT_TRUE(isProtected);
  EXPECT_EQ(service, (std::vector<Ace>{{"S-1-5-18", SERVICE_ALL_ACCESS},
                                       {"S-1-5-32-544", SERVICE_ALL_ACCESS},
                                       {"S-1-5-4", SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS |
                                                       SERVICE_ENUMERATE_DEPENDENTS | READ_CONTROL}}));
  const std::vector<Ace> folder = allowedOf(Win32FolderSystem::kLedgerFolderSddl, isProtected);
  EXPECT_TRUE(isProtected);
  EXPECT_EQ(folder, (std::vector<Ace>{{"S-1-5-18", FILE_ALL_ACCESS}, {"S-1-5-32-544", FILE_ALL_ACCESS}}));
  // The store's: users list the folder, and read and write what the guard makes in it; no right
  // to make a file or a folder there, to delete, or to change rights.
  const std::vector<Ace> store = allowedOf(Win32FolderSystem::kStoreFolderSddl, isProtected);
  EXPECT_TRUE(isProtected);
  EXPECT_EQ(store, (std::vector<Ace>{{"S-1-5-18", FILE_ALL_ACCESS},
                                     {"S-1-5-32-544", FILE_ALL_ACCESS},
                                     {"S-1-5-32-545", FILE_GENERIC_READ | FILE_GENERIC_EXECUTE},
                                     {"S-1-5-32-545", FILE_GENERIC_READ | FILE_GENERIC_WRITE}}));
}

// The calls themselves, on Wine's files: names listed, moved and deleted through their handles, a
// new folder never made over a name that is taken, and what Wine says of owners.
TEST(Win32FolderSystem, ListsMovesAndDeletesThroughHandlesAndNeverMakesOverATakenName) {
  test::TempDir temp;
  Win32FolderSystem files;
  const std::string folder = temp.path() + "\\guard";
  EXPECT_EQ(files.facts(folder).kind, NameFacts::Kind::Missing);
  ASSERT_TRUE(files.makeFolder(folder, FolderUse::Ledger)) << files.lastError();
  EXPECT_FALSE(files.makeFolder(folder, FolderUse::Store));
  const NameFacts made = files.facts(folder);
  EXPECT_EQ(made.kind, NameFacts::Kind::Folder);
  // Wine keeps no owner of its own: every name is the account it runs as.
  std::ostringstream log;
  EXPECT_TRUE(TrustedFolders(files, log).trusted(made.owner)) << made.owner;
  for (const char* name : {"ledger", "history"}) {
    const HANDLE file = ::CreateFileW(platform::toWide(folder + "\\" + name).c_str(), GENERIC_WRITE, 0,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ::CloseHandle(file);
  }
  ::SetFileAttributesW(platform::toWide(folder + "\\history").c_str(), FILE_ATTRIBUTE_READONLY);
  auto names = files.names(folder);
  ASSERT_TRUE(names);
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"history", "ledger"}));
  EXPECT_EQ(files.facts(folder + "\\ledger").kind, NameFacts::Kind::File);
  EXPECT_FALSE(files.names(folder + "\\ledger"));

  // Not over another name; a folder moves with what it holds.
  EXPECT_FALSE(files.rename(folder + "\\ledger", folder + "\\history"));
  ASSERT_TRUE(files.rename(folder, folder + ".aside-1")) << files.lastError();
  EXPECT_EQ(files.facts(folder).kind, NameFacts::Kind::Missing);
  EXPECT_EQ(files.facts(folder + ".aside-1\\ledger").kind, NameFacts::Kind::File);

  // A folder goes only once empty; a read-only file goes too.
  EXPECT_FALSE(files.remove(folder + ".aside-1"));
  EXPECT_TRUE(files.remove(folder + ".aside-1\\history")) << files.lastError();
  EXPECT_TRUE(files.remove(folder + ".aside-1\\ledger")) << files.lastError();
  EXPECT_TRUE(files.remove(folder + ".aside-1")) << files.lastError();
  EXPECT_EQ(files.facts(folder + ".aside-1").kind, NameFacts::Kind::Missing);
  EXPECT_TRUE(files.remove(folder + ".aside-1"));
}

// What stands at a store's name goes without being looked into: an empty folder is deleted, one
// that holds anything moves aside whole, with what it holds untouched; the journal the program
// writes is made where none stands, and one that stands is left as it is.
TEST(Win32StoreNames, AFolderAtAStoresNameIsDeletedOrSetAsideWholeNeverRecursedInto) {
  test::TempDir temp;
  Win32StoreNames names;
  Win32FolderSystem files;
  const std::string journal = temp.path() + "\\set.sdb-journal";
  EXPECT_TRUE(names.clear(journal));
  ASSERT_TRUE(::CreateDirectoryW(platform::toWide(journal).c_str(), nullptr));
  EXPECT_TRUE(names.clear(journal)) << names.lastError();
  EXPECT_EQ(files.facts(journal).kind, NameFacts::Kind::Missing);

  ASSERT_TRUE(::CreateDirectoryW(platform::toWide(journal).c_str(), nullptr));
  ASSERT_TRUE(::CreateDirectoryW(platform::toWide(journal + "\\deeper").c_str(), nullptr));
  const HANDLE kept = ::CreateFileW(platform::toWide(journal + "\\deeper\\kept").c_str(), GENERIC_WRITE, 0,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(kept, INVALID_HANDLE_VALUE);
  ::CloseHandle(kept);
  EXPECT_TRUE(names.clear(journal)) << names.lastError();
  EXPECT_EQ(files.facts(journal).kind, NameFacts::Kind::Missing);
  const auto inside = files.names(temp.path());
  ASSERT_TRUE(inside);
  ASSERT_EQ(inside->size(), 1u);
  EXPECT_EQ(inside->front().rfind("set.sdb-journal.aside-", 0), 0u) << inside->front();
  EXPECT_EQ(files.facts(temp.path() + "\\" + inside->front() + "\\deeper\\kept").kind, NameFacts::Kind::File);

  names.provide(journal);
  EXPECT_EQ(files.facts(journal).kind, NameFacts::Kind::File);
  const HANDLE written = ::CreateFileW(platform::toWide(journal).c_str(), GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(written, INVALID_HANDLE_VALUE);
  DWORD count = 0;
  ::WriteFile(written, "x", 1, &count, nullptr);
  ::CloseHandle(written);
  names.provide(journal);
  EXPECT_EQ(names.look(journal)->size, 1);

  // A new store takes the name over what stands there; a folder is never what moves.
  const std::string store = temp.path() + "\\set.sdb";
  const std::string fresh = store + "-guard-00";
  names.provide(store);
  names.provide(fresh);
  const HANDLE more = ::CreateFileW(platform::toWide(fresh).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(more, INVALID_HANDLE_VALUE);
  ::WriteFile(more, "xy", 2, &count, nullptr);
  ::CloseHandle(more);
  EXPECT_TRUE(names.renameOver(fresh, store)) << names.lastError();
  EXPECT_EQ(names.look(store)->size, 2);
  EXPECT_EQ(files.facts(fresh).kind, NameFacts::Kind::Missing);
  EXPECT_FALSE(names.renameOver(temp.path() + "\\" + inside->front(), store));
  EXPECT_EQ(names.look(store)->size, 2);
}

// A ledger that another account wrote is not loaded: the guard goes on as with no ledger, and
// the file is set aside. (Wine shows one owner for every file: the owner comes from the fake.)
TEST(Win32GuardLedger, APlantedLedgerIsNotLoaded) {
  test::TempDir temp;
  const std::string folder = temp.path() + "\\kelvara-guard";
  std::ostringstream log;
  test::FakeFolderSystem facts;
  facts.put(folder, test::FakeFolderSystem::ours(NameFacts::Kind::Folder));
  Win32GuardLedger ledger(folder, facts, log);
  ASSERT_TRUE(ledger.prepare());
  std::filesystem::create_directories(platform::toWide(folder));
  const std::string text = "Today=2026-12-18\nSettime=999:00\nResttime=999:00\n";
  for (const char* name : {"ledger", "history"}) {
    const HANDLE file = ::CreateFileW(platform::toWide(folder + "\\" + name).c_str(), GENERIC_WRITE, 0,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
    facts.put(folder + "\\" + name, test::FakeFolderSystem::ours(NameFacts::Kind::File));
  }
  facts.put(folder + "\\ledger", [] {
    NameFacts child = test::FakeFolderSystem::ours(NameFacts::Kind::File);
    child.owner = test::FakeFolderSystem::kChild;
    return child;
  }());
  EXPECT_FALSE(ledger.load());
  EXPECT_NE(log.str().find("its owner is S-1-5-21-1-2-3-1001): set aside"), std::string::npos) << log.str();
  EXPECT_TRUE(facts.has(folder + "\\ledger.aside-" + facts.now));
  // The history, the system's own, still reads (as nothing that parses as days: no throw).
  EXPECT_NO_THROW(ledger.loadHistory());
  EXPECT_EQ(facts.renamed.size(), 1u);
}

}  // namespace
}  // namespace kelvara::guard
