/*
 * Carries out the parent's commands as calls on a PipeGuardClient and turns the outcome into a
 * line on out and an exit status. Changes that need a password share withPassword, and a status
 * other than 0 from it ends the command before anything is written on out.
 */
#include "parent/win32/PipeCommands.h"

#include "parent/CommandTexts.h"
#include "parent/win32/ConsolePassword.h"
#include "parent/win32/PipeGuardClient.h"

#include <ostream>
#include <string>

namespace kelvara::parent {

namespace {

using guard::PipeMessage;
using Call = PipeMessage::Call;
namespace texts = command_texts;

// What is left today, after a change: nothing said when the guard does not tell.
void printLeft(PipeGuardClient& guard, std::ostream& out) {
  // The change is made by now, so a failure here leaves the command's exit status at 0.
  const auto reply = guard.call({Call::Today, {}});
  if (reply && reply->kind == PipeMessage::Reply::Kind::Today)
    out << texts::leftToday(reply->today.remainingSeconds, reply->today.paused) << "\n";
}

// A call with the parent password, asked once the guard answers: 0 when it took it.
int withPassword(PipeGuardClient& guard, Call call, std::vector<std::string> rest, const char* whenInvalid,
                 std::ostream& err) {
  // present() has already said why on the client's own stream.
  if (!guard.present()) return 1;
  const auto password = askParentPassword(err);
  if (!password) return 2;
  // The password is the first field, before the call's own: 30 minutes go as the password, then
  // "30".
  rest.insert(rest.begin(), *password);
  // failed() tells of the client's latest call, so no other may come between the two.
  return guard.call({call, std::move(rest)}) ? 0 : guard.failed(whenInvalid);
}

}  // namespace

int printGuardStatus(PipeGuardClient& guard, std::ostream& out) {
  const auto reply = guard.call({Call::Status, {}});
  // status is read only once the kind is known; a reply of another kind ends like no reply.
  if (!reply || reply->kind != PipeMessage::Reply::Kind::Status) return 1;
  out << reply->status;
  return 0;
}

int giveExtraTime(PipeGuardClient& guard, unsigned minutes, std::ostream& out, std::ostream& err) {
  const int status = withPassword(guard, Call::Give, {std::to_string(minutes)}, texts::kGiveInvalid, err);
  if (status != 0) return status;
  out << texts::gave(minutes) << "\n";
  printLeft(guard, out);
  return 0;
}

int refuseRequest(PipeGuardClient& guard, std::ostream& out, std::ostream& err) {
  const int status = withPassword(guard, Call::Refuse, {}, texts::kRefuseInvalid, err);
  if (status != 0) return status;
  out << texts::kRefused << "\n";
  return 0;
}

int pauseDay(PipeGuardClient& guard, std::ostream& out, std::ostream& err) {
  const int status = withPassword(guard, Call::PauseDay, {}, texts::kPauseInvalid, err);
  if (status != 0) return status;
  out << texts::kPaused << "\n";
  printLeft(guard, out);
  return 0;
}

int resumeCount(PipeGuardClient& guard, std::ostream& out) {
  // No password is asked, so nothing has to be known beforehand: call() connects by itself.
  if (!guard.call({Call::Resume, {}})) return guard.failed(texts::kResumeInvalid);
  out << texts::kResumed << "\n";
  printLeft(guard, out);
  return 0;
}

}  // namespace kelvara::parent
