#include "budget/DateText.h"
#include "budget/PasswordHash.h"
#include "guard/DeadlineGuardStore.h"
#include "guard/GuardService.h"
#include "guard/store/SqlCipherGuardStore.h"
#include "guard/win32/GuardServiceNames.h"
#include "guard/win32/LoopWatchdog.h"
#include "guard/win32/SessionSource.h"
#include "guard/win32/SessionWatch.h"
#include "guard/win32/Win32GuardLedger.h"
#include "guard/win32/Win32StoreNames.h"
#include "guard/win32/WtsSessionSource.h"
#include "platform/SystemCrypto.h"
#include "platform/win32/CngCrypto.h"
#include "platform/win32/WideText.h"
#include "platform/win32/Win32Calendar.h"
#include "platform/win32/Win32FileSystem.h"
#include "tests/support/FakeGuardLedger.h"
#include "tests/support/FakeGuardStore.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <sddl.h>

#include <atomic>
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
  const std::vector<Ace> folder = allowedOf(Win32GuardLedger::kFolderSddl, isProtected);
  EXPECT_TRUE(isProtected);
  EXPECT_EQ(folder, (std::vector<Ace>{{"S-1-5-18", FILE_ALL_ACCESS}, {"S-1-5-32-544", FILE_ALL_ACCESS}}));
}

}  // namespace
}  // namespace kelvara::guard
