#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kelvara {

class AutostartEntry;
class CountdownClock;
class SettingsStore;

// The program's own steps at start-up and shutdown; the main window adds its steps after them.
class StartupSequence {
 public:
  StartupSequence(SettingsStore& store, CountdownClock& clock, AutostartEntry& autostart);

  // Ends with the countdown running whatever the store does: a busy store is waited for, one
  // that cannot be used is reported and the day's full budget counted without it. Returns what
  // is to be reported once the window shows; only a run key whose old value has the wrong type
  // still ends the sequence.
  std::vector<std::string> start();
  void shutdown();

 private:
  bool storeStep(const std::function<void()>& step, std::string& failure);

  SettingsStore& store_;
  CountdownClock& clock_;
  AutostartEntry& autostart_;
};

}  // namespace kelvara
