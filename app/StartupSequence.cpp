#include "app/StartupSequence.h"

#include "app/AutostartEntry.h"
#include "budget/CountdownClock.h"
#include "budget/RemainingTimeText.h"
#include "budget/SettingsStore.h"
#include "db/DbError.h"
#include "platform/RunKeyError.h"

#include <exception>

namespace kelvara {

namespace {

// Each attempt waits for the lock as long as the store's operations do (seconds).
constexpr int kBusyAttempts = 10;

}  // namespace

StartupSequence::StartupSequence(SettingsStore& store, CountdownClock& clock, AutostartEntry& autostart)
    : store_(store), clock_(clock), autostart_(autostart) {}

std::vector<std::string> StartupSequence::start() {
  std::vector<std::string> reports;
  std::string storeFailure;
  bool storeReady = storeStep([this] { store_.prepare(); }, storeFailure);
  // A user who may not write the machine-wide list still gets a countdown.
  try {
    autostart_.Act_registrykey();
  } catch (const platform::RunKeyError& error) {
    if (error.kind() != platform::RunKeyError::Kind::FailedToSetData) throw;
    reports.emplace_back(error.what());
  }
  if (storeReady) {
    storeReady = storeStep(
        [this] {
          store_.Act_getdata();
          store_.showRemainingTime();
          store_.Act_newday();
        },
        storeFailure);
  }
  if (!storeReady) {
    store_.countWithoutStore();
    reports.insert(reports.begin(), "The settings store " + store_.storePath() + " cannot be used: " +
                                        storeFailure + ". Kelvara counts down today's full budget, " +
                                        std::string(remaining_time::kFullBudget) +
                                        ", without saving it. A parent must repair or delete this file.");
  }
  clock_.start();
  return reports;
}

bool StartupSequence::storeStep(const std::function<void()>& step, std::string& failure) {
  for (int attempt = 1;; ++attempt) {
    try {
      step();
      return true;
    } catch (const db::DbError& error) {
      if (!error.busy() || attempt == kBusyAttempts) {
        failure = error.what();
        return false;
      }
    } catch (const std::exception& error) {
      failure = error.what();
      return false;
    }
  }
}

void StartupSequence::shutdown() {
  store_.close();
}

}  // namespace kelvara
