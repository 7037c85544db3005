#pragma once

namespace kelvara {

class ApplicationHost;

inline constexpr const char* kSessionMutexName = "ZarVel2.exe";

// One copy per session: a second copy ends at once with status 0 and shows nothing. A start-up
// error is reported and ends the program with status 1.
int runEntryRoutine(ApplicationHost& host);

}  // namespace kelvara
