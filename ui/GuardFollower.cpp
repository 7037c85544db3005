#include "ui/GuardFollower.h"

#include "budget/CountdownClock.h"
#include "budget/RemainingTimeText.h"
#include "lock/ParentLock.h"
#include "platform/GuardChannel.h"
#include "ui/ErrorReport.h"
#include "ui/MainWindowTexts.h"
#include "ui/controls/MessageDialogs.h"
#include "ui/controls/TextControl.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace kelvara::ui {

namespace {

// Within this the window's count and the guard's are the same count, a tick apart.
constexpr int kSameCount = 2;
constexpr const char* kGiven = "given ";

}  // namespace

GuardFollower::GuardFollower(platform::GuardChannel& guard, CountdownClock& clock, TextControl& caption,
                             TextControl& display, MessageDialogs& dialogs, ErrorReport& errorReport,
                             std::function<void(const std::string&)> statusText)
    : guard_(guard),
      clock_(clock),
      caption_(caption),
      display_(display),
      dialogs_(dialogs),
      errorReport_(errorReport),
      statusText_(std::move(statusText)) {}

GuardFollower::~GuardFollower() {
  guard_.follow({});
}

void GuardFollower::start() {
  guard_.follow(
      [this](const platform::GuardToday& view) { errorReport_.guard([this, &view] { take(view); }); });
  take(guard_.today());
}

void GuardFollower::take(const platform::GuardToday& view) {
  if (!view.guard) return;
  // The answer comes over the count it brought.
  applyCount(view);
  answerRequest(view);
}

void GuardFollower::applyCount(const platform::GuardToday& view) {
  if (view.exempt) {
    // Every view, not only the first: a save or the start button may have set the clock going.
    clock_.stop();
    showExempt();
    exempt_ = true;
    paused_ = view.paused;
    return;
  }
  const bool wasExempt = exempt_;
  const bool wasPaused = paused_;
  exempt_ = false;
  paused_ = view.paused;
  if (wasExempt) caption_.setText(texts::List1_1);

  const std::string shown = display_.text();
  const bool ranOut = shown == remaining_time::kRunOut && !clock_.running();
  const int guardCount = std::clamp(view.remainingSeconds, 0, remaining_time::kMostSeconds);
  const bool differs = !remaining_time::isValid(shown) ||
                       std::abs(remaining_time::totalSeconds(shown) - guardCount) > kSameCount;
  if (wasExempt || differs) display_.setText(remaining_time::fromSeconds(guardCount));

  if (view.paused) {
    if (!wasPaused || wasExempt) {
      clock_.stop();
      statusText_(ParentLock::kPausedHint);
    }
    return;
  }
  // Only the end of a pause, of the exemption, or time given after the count ran out starts the
  // clock: the window's own pause is no pause to a guard that did not take it.
  if (wasPaused || wasExempt || (ranOut && guardCount > 0)) clock_.start();
  if ((wasExempt || differs) && clock_.running()) statusText_(remaining_time::countingHint(guardCount));
}

void GuardFollower::keepExempt() {
  if (!exempt_) return;
  clock_.stop();
  showExempt();
}

void GuardFollower::showExempt() {
  caption_.setText(texts::List1_1_exempt);
  display_.setText(texts::Text_time_exempt);
  statusText_(texts::kExemptHint);
}

void GuardFollower::askForTime() {
  const platform::GuardRequest request = guard_.askForTime();
  switch (request.answer) {
    case platform::GuardAnswer::Accepted:
      askedId_ = request.requestId;
      tell(texts::kAsked);
      break;
    case platform::GuardAnswer::TooSoon:
      tell(texts::kAskedTooSoon);
      break;
    case platform::GuardAnswer::WrongPassword:
    case platform::GuardAnswer::NoGuard:
      tell(texts::kNoGuardToAsk);
      break;
  }
}

void GuardFollower::answerRequest(const platform::GuardToday& view) {
  if (askedId_ == 0 || view.requestId != askedId_) return;
  const std::string& state = view.requestState;
  if (state.rfind(kGiven, 0) == 0) {
    const std::string minutes = state.substr(std::string(kGiven).size());
    // Three digits at most: the guard gives 1 to 999 minutes.
    if (minutes.empty() || minutes.size() > 3 || minutes.find_first_not_of("0123456789") != std::string::npos)
      return;
    askedId_ = 0;
    tell(texts::timeGiven(remaining_time::toInteger(minutes)));
  } else if (state == "refused") {
    askedId_ = 0;
    tell(texts::kAskRefused);
  }
}

void GuardFollower::tell(const std::string& text) {
  dialogs_.showMessage(text, texts::kNoticeCaption, MessageKind::Information);
}

}  // namespace kelvara::ui
