#pragma once

namespace kelvara {

class CountdownClock;
class SettingsStore;

// The program's own steps at start-up and shutdown; the main window adds its steps after them.
class StartupSequence {
 public:
  StartupSequence(SettingsStore& store, CountdownClock& clock);

  // Any error ends the sequence where it happened.
  void start();
  void shutdown();

 private:
  SettingsStore& store_;
  CountdownClock& clock_;
};

}  // namespace kelvara
