#pragma once

#include <iosfwd>

namespace kelvara::parent {

class PipeGuardClient;

// The parent's commands over the guard's pipe, with the exit statuses and texts of the Linux
// command's: 0 done, 1 no guard answers, 2 the guard did not take it (or no password came), 3 a
// wrong password or one too soon after it. The password is asked once the guard answers.
int printGuardStatus(PipeGuardClient& guard, std::ostream& out);
int giveExtraTime(PipeGuardClient& guard, unsigned minutes, std::ostream& out, std::ostream& err);
int refuseRequest(PipeGuardClient& guard, std::ostream& out, std::ostream& err);
int pauseDay(PipeGuardClient& guard, std::ostream& out, std::ostream& err);
int resumeCount(PipeGuardClient& guard, std::ostream& out);

}  // namespace kelvara::parent
