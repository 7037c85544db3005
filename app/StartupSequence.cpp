#include "app/StartupSequence.h"

#include "app/AutostartEntry.h"
#include "budget/CountdownClock.h"
#include "budget/SettingsStore.h"
#include "platform/RunKeyError.h"

#include <optional>

namespace kelvara {

StartupSequence::StartupSequence(SettingsStore& store, CountdownClock& clock, AutostartEntry& autostart,
                                 ErrorReporter reportError)
    : store_(store), clock_(clock), autostart_(autostart), reportError_(std::move(reportError)) {}

void StartupSequence::start() {
  store_.prepare();
  // A user who may not write the machine-wide list still gets a countdown; the report waits until
  // the clock runs, so that an unanswered message box does not hold it back.
  std::optional<std::string> autostartError;
  try {
    autostart_.Act_registrykey();
  } catch (const platform::RunKeyError& error) {
    if (error.kind() != platform::RunKeyError::Kind::FailedToSetData) throw;
    autostartError = error.what();
  }
  store_.Act_getdata();
  store_.showRemainingTime();
  store_.Act_newday();
  clock_.start();
  if (autostartError) reportError_(*autostartError);
}

void StartupSequence::shutdown() {
  store_.close();
}

}  // namespace kelvara
