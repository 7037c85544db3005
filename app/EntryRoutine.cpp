#include "app/EntryRoutine.h"

#include "app/ApplicationHost.h"
#include "platform/SessionMutex.h"

#include <exception>

namespace kelvara {

int runEntryRoutine(ApplicationHost& host) {
  host.hideApplicationWindow();
  if (host.sessionMutex().create(kSessionMutexName) == platform::MutexResult::AlreadyExists) return 0;
  try {
    host.createMainWindow();
  } catch (const std::exception& error) {
    host.reportStartupError(error.what());
    return 1;
  }
  return host.runMessageLoop();
}

}  // namespace kelvara
