#pragma once

#include "budget/PasswordHash.h"
#include "budget/RemainingTimeText.h"
#include "guard/GuardService.h"
#include "platform/SystemCrypto.h"
#include "tests/support/FakeCalendar.h"
#include "tests/support/FakeGuardLedger.h"
#include "tests/support/FakeGuardStore.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace kelvara::test {

// The guard over a store in memory, a ledger in memory and simulated seconds.
struct GuardWorld {
  static constexpr std::uint32_t kChild = 1001;
  static constexpr std::uint32_t kParent = 1000;
  static constexpr const char* kPassword = "580917";

  explicit GuardWorld(const PasswordHash& hash) : hasher(hash) {
    store.row = LoadedSettings{"2026-12-15", hasher.hash(kPassword), "010:00", "010:00"};
  }

  // One tick a second, with or without a counted session; during runs before each tick.
  void seconds(int count, bool counted = true, const std::function<void(int)>& during = {}) {
    for (int i = 0; i < count; ++i) {
      nowMs += 1000;
      if (during) during(i);
      if (eachSecond && store.row) eachSecond(tick);
      ++tick;
      const auto verdict = service.tick(nowMs, counted ? sessions : std::vector<guard::UserSession>{});
      if (verdict.powerOff) powerOffs.push_back(nowMs);
      for (const auto& session : verdict.endSessions)
        ended.push_back(session.id);
    }
  }
  std::string line(const std::string& name) const {
    const std::string text = service.status();
    const auto at = text.find(name + ": ");
    if (at == std::string::npos) return "";
    const auto from = at + name.size() + 2;
    return text.substr(from, text.find('\n', from) - from);
  }
  std::string remaining() const { return line("remaining"); }
  bool restorationListed() const {
    return service.status().find("restorations (latest first): none") == std::string::npos;
  }
  // Noon when the guard started, and on by the simulated seconds.
  std::string timeOfDay() const {
    const auto seconds = static_cast<int>(nowMs / 1000);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", 12 + seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
  }
  int storedSeconds() const { return remaining_time::totalSeconds(store.row->Resttime); }

  const PasswordHash& hasher;
  const platform::Crypto& crypto = platform::systemCrypto();
  FakeGuardStore store;
  FakeGuardLedger ledger;
  FakeCalendar calendar;
  std::ostringstream log;
  std::int64_t nowMs = 0;
  std::vector<guard::UserSession> sessions{{"c1", "child", kChild}};
  std::vector<std::int64_t> powerOffs;
  std::vector<std::string> ended;       // the sessions the guard ended, a second each
  std::function<void(int)> eachSecond;  // what a child does before each tick
  int tick = 0;
  guard::GuardService service{store,
                              ledger,
                              hasher,
                              crypto,
                              calendar,
                              guard::GuardTimings{},
                              [this] { return nowMs; },
                              [this] { return timeOfDay(); },
                              log};
};

}  // namespace kelvara::test
