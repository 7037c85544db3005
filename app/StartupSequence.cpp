#include "app/StartupSequence.h"

#include "budget/CountdownClock.h"
#include "budget/SettingsStore.h"

namespace kelvara {

StartupSequence::StartupSequence(SettingsStore& store, CountdownClock& clock)
    : store_(store), clock_(clock) {}

void StartupSequence::start() {
  store_.prepare();
  // The autostart entry is written here, between preparing the store and loading it.
  store_.Act_getdata();
  store_.showRemainingTime();
  store_.Act_newday();
  clock_.start();
}

void StartupSequence::shutdown() {
  store_.close();
}

}  // namespace kelvara
