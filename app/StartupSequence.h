#pragma once

#include <functional>
#include <string>

namespace kelvara {

class AutostartEntry;
class CountdownClock;
class SettingsStore;

// The program's own steps at start-up and shutdown; the main window adds its steps after them.
class StartupSequence {
 public:
  using ErrorReporter = std::function<void(const std::string& message)>;

  // reportError shows an error that does not end the start-up.
  StartupSequence(SettingsStore& store, CountdownClock& clock, AutostartEntry& autostart,
                  ErrorReporter reportError);

  // Any error ends the sequence where it happened, except an autostart entry that cannot be
  // written: that one is reported once the countdown runs.
  void start();
  void shutdown();

 private:
  SettingsStore& store_;
  CountdownClock& clock_;
  AutostartEntry& autostart_;
  ErrorReporter reportError_;
};

}  // namespace kelvara
