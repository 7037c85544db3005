#pragma once

#include <string>

namespace kelvara {

namespace platform {
class SessionMutex;
}

// What the entry routine needs from the toolkit of a build.
class ApplicationHost {
 public:
  virtual ~ApplicationHost() = default;
  // The toolkit's own top-level application window, as distinct from the main window.
  virtual void hideApplicationWindow() = 0;
  virtual platform::SessionMutex& sessionMutex() = 0;
  // Creates the main window, which runs the start-up sequence; throws when that fails.
  virtual void createMainWindow() = 0;
  virtual int runMessageLoop() = 0;
  virtual void reportStartupError(const std::string& message) = 0;
};

}  // namespace kelvara
