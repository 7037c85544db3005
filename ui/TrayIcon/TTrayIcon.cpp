/*
 * Keeps one shell record, FData, in step with the icon's state and sends it to the notification
 * area when something visible changes. In the other direction the shell posts kCallbackMessage to
 * the utility window; handleMessage passes its notification to handleCallback, which raises the
 * events or opens the pop-up menu. While the timer is enabled it calls animationStep, which picks
 * the next frame and lets Refresh send it. FVisible decides whether Refresh reaches the shell.
 */
#include "ui/TrayIcon/TTrayIcon.h"

#include "ui/TrayIcon/OutOfResourcesError.h"
#include "ui/TrayIcon/Utf16Limit.h"

namespace kelvara::ui {

namespace nif = platform::nif;
namespace wm = platform::wm;
namespace nin = platform::nin;

TTrayIcon::TTrayIcon(platform::NotifyArea& area, const std::string& applicationTitle, Component* owner)
    : Component(owner), area_(area) {
  FAnimate = false;
  FBalloonFlags = TBalloonFlags::bfNone;
  setBalloonTimeout(kDefaultBalloonTimeout);
  FVisible = false;
  FIsClicked = false;
  FTimer = area_.createTimer();
  FTimer->setEnabled(false);
  FTimer->setInterval(kDefaultAnimateInterval);
  FTimer->setOnTimer([this] { animationStep(); });
  FAnimateIconList.clear();
  FCurrentIconIndex = 0;
  FDefaultIcon = area_.loadIcon("MAINICON");
  FIcon = FDefaultIcon;

  FData.size = area_.recordSize();
  FData.window =
      area_.allocateUtilityWindow([this](platform::WindowMessage& message) { handleMessage(message); });
  // Only the record gets the title. FHint stays empty, so setting an empty hint now counts as no
  // change and leaves this tip in place.
  FData.tip = cutToUtf16Units(applicationTitle, platform::kTipLength);
  // The shell's icon id is 32 bits wide; window handle values fit in it.
  FData.id = static_cast<std::uint32_t>(FData.window);
  FData.timeout = static_cast<std::uint32_t>(kDefaultBalloonTimeout);
  FData.icon = FDefaultIcon;
  FData.flags = nif::Message | nif::Icon;
  if (!applicationTitle.empty()) FData.flags |= nif::Tip;
  FData.callbackMessage = kCallbackMessage;
  // FVisible is still false, so nothing reaches the shell yet.
  Refresh();
}

TTrayIcon::~TTrayIcon() {
  // The result is ignored, as the icon may never have been shown or may be gone already. It goes
  // before the window its record names.
  area_.deleteIcon(FData);
  area_.releaseUtilityWindow(FData.window);
  // Members are destroyed in reverse order of declaration, so the event handlers would go before
  // the timer whose step calls them. Resetting it here ends the steps first.
  FTimer.reset();
}

void TTrayIcon::Refresh() {
  // Copied for a hidden icon too, so that a later addIcon carries the current image.
  FData.icon = FIcon;
  if (FVisible) area_.modifyIcon(FData);
}

void TTrayIcon::SetDefaultIcon() {
  FIcon = FDefaultIcon;
  Refresh();
}

void TTrayIcon::ShowBalloonHint() {
  // The flag stays in the record, so later modifies carry the balloon as well until handleCallback
  // clears it.
  FData.flags |= nif::Info;
  FData.infoFlags = static_cast<std::uint32_t>(FBalloonFlags);
  area_.modifyIcon(FData);
}

void TTrayIcon::SetAnimateIconList(std::vector<platform::IconHandle> AList) {
  // This must come before the new list: stopping takes the resting frame from the old one. The
  // caller switches animation on again when the new frames are to run.
  setAnimate(false);
  FAnimateIconList = std::move(AList);
}

void TTrayIcon::setAnimate(bool value) {
  if (value == FAnimate) return;
  FAnimate = value;
  if (FAnimateIconList.empty()) return;
  if (FVisible) FTimer->setEnabled(value);
  if (!value) {
    // A shorter list may have come in since the last step.
    if (FCurrentIconIndex >= FAnimateIconList.size()) FCurrentIconIndex = 0;
    // The icon rests on the frame it had reached, not on the default icon.
    FIcon = FAnimateIconList[FCurrentIconIndex];
  }
}

void TTrayIcon::setHint(const std::string& value) {
  if (value == FHint) return;
  FHint = value;
  FData.tip = cutToUtf16Units(value, platform::kTipLength);
  if (value.empty())
    FData.flags &= ~nif::Tip;
  else
    FData.flags |= nif::Tip;
  Refresh();
}

void TTrayIcon::setBalloonHint(const std::string& value) {
  if (value == FBalloonHint) return;
  FBalloonHint = value;
  FData.info = cutToUtf16Units(value, platform::kInfoLength);
  // Without nif::Info in the flags the shell ignores this text, so setting it raises no balloon;
  // ShowBalloonHint does that.
  area_.modifyIcon(FData);
}

void TTrayIcon::setBalloonTitle(const std::string& value) {
  if (value == FBalloonTitle) return;
  FBalloonTitle = value;
  FData.infoTitle = cutToUtf16Units(value, platform::kInfoTitleLength);
  area_.modifyIcon(FData);
}

void TTrayIcon::setPopupMenu(ui::PopupMenu* menu) {
  if (menu == FPopupMenu) return;
  if (FPopupMenu) removeFreeNotification(*FPopupMenu);
  FPopupMenu = menu;
  popupMenuComponent_ = menu;
  if (menu) freeNotification(*menu);
}

void TTrayIcon::setVisible(bool value) {
  if (value == FVisible) return;
  // Changed before the shell is asked, so after a refused removal the icon already counts as
  // hidden, and another setVisible(false) returns at once.
  FVisible = value;
  // Becoming visible, this modifies an icon that is not there yet; the shell refuses that.
  if (!FAnimate || FAnimateIconList.empty()) SetDefaultIcon();
  if (FVisible) {
    area_.addIcon(FData);
  } else if (!area_.deleteIcon(FData)) {
    throw OutOfResourcesError("Cannot remove shell notification icon");
  }
  // Animation switched on while the icon was hidden starts here, and hiding pauses it while
  // FAnimate keeps the choice.
  if (FAnimate) FTimer->setEnabled(FVisible);
}

void TTrayIcon::handleMessage(platform::WindowMessage& message) {
  switch (message.message) {
    case wm::QueryEndSession:
      // A nonzero answer tells Windows that this window agrees to the session ending.
      message.result = 1;
      break;
    case wm::EndSession:
      // A zero wParam means that the session goes on after all, so the icon must stay.
      if (message.wParam != 0) area_.deleteIcon(FData);
      break;
    case kCallbackMessage:
      handleCallback(message.lParam);
      break;
    default:
      // A restarted taskbar has lost its icons, so a visible one is added again. The message
      // number is known only at run time and cannot be a case label.
      if (message.message == area_.shellRestartMessage() && FVisible) area_.addIcon(FData);
      break;
  }
}

void TTrayIcon::animationStep() {
  // Raised before the list is looked at, because the handler may replace or empty it.
  raiseNotify(FOnAnimate);
  if (FAnimateIconList.empty()) return;
  // The index is one byte, and so is the count it runs through: at most 255 frames take turns.
  const auto count = static_cast<std::uint8_t>(FAnimateIconList.size());
  // Three frames run 0, 1, 2, 0. A list of 300 gives a count of 44, so frames 0 to 43 take turns;
  // 256 gives 0, which holds frame 0. An index beyond a shorter list also returns to 0.
  if (count != 0 && FCurrentIconIndex < count - 1)
    ++FCurrentIconIndex;
  else
    FCurrentIconIndex = 0;
  FIcon = FAnimateIconList[FCurrentIconIndex];
  Refresh();
}

void TTrayIcon::notification(Component& component, Operation operation) {
  Component::notification(component, operation);
  // When this notice comes from the menu's destructor, only its Component part is left. The
  // comparison therefore uses the base pointer taken while the menu was whole.
  if (operation == Operation::Remove && &component == popupMenuComponent_) {
    FPopupMenu = nullptr;
    popupMenuComponent_ = nullptr;
  }
}

// The callback's lParam is used as the bare notification code, so the keys and the position are
// read separately, as they are now. A negative key state means that the key is down.
TTrayIcon::PointerState TTrayIcon::pointerState() const {
  PointerState state;
  state.shift.shift = area_.keyState(platform::vk::Shift) < 0;
  state.shift.alt = area_.keyState(platform::vk::Menu) < 0;
  state.shift.ctrl = area_.keyState(platform::vk::Control) < 0;
  const platform::ScreenPoint position = area_.cursorPos();
  state.x = position.x;
  state.y = position.y;
  return state;
}

void TTrayIcon::handleCallback(std::intptr_t notification) {
  switch (notification) {
    case wm::MouseMove:
      if (FOnMouseMove) {
        const PointerState state = pointerState();
        auto handler = FOnMouseMove;
        handler(*this, state.shift, state.x, state.y);
      }
      break;
    case wm::LButtonDown:
      raiseMouse(FOnMouseDown, MouseButton::Left, pointerState());
      FIsClicked = true;
      break;
    case wm::LButtonUp:
      // A double click arrives as press, release, double click, release. With a click handler set,
      // the first release raises OnClick and clears the flag, so the last one raises only
      // OnMouseUp.
      if (FIsClicked && FOnClick) {
        raiseNotify(FOnClick);
        FIsClicked = false;
      }
      raiseMouse(FOnMouseUp, MouseButton::Left, pointerState());
      break;
    case wm::LButtonDblClk:
    case wm::RButtonDblClk:
    case wm::MButtonDblClk:
      raiseNotify(FOnDblClick);
      break;
    case wm::RButtonDown:
      raiseMouse(FOnMouseDown, MouseButton::Right, pointerState());
      break;
    case wm::RButtonUp: {
      // Read once, before handlers and waiting events run, so the menu opens where the button was
      // released even if the pointer has moved on.
      const PointerState state = pointerState();
      raiseMouse(FOnMouseUp, MouseButton::Right, state);
      if (FPopupMenu) {
        // Without the main window in front, the menu would stay open after a click elsewhere.
        area_.bringMainWindowToFront();
        area_.processPendingMessages();
        if (FPopupMenu) {  // the waiting events may have taken it away
          FPopupMenu->setPopupComponent(owner());
          FPopupMenu->popup(state.x, state.y);
        }
      }
      break;
    }
    case wm::MButtonDown:
      raiseMouse(FOnMouseDown, MouseButton::Middle, pointerState());
      break;
    case wm::MButtonUp:
      raiseMouse(FOnMouseUp, MouseButton::Middle, pointerState());
      break;
    case nin::BalloonHide:
    case nin::BalloonTimeout:
      // Later modifies must not bring the balloon back.
      FData.flags &= ~nif::Info;
      break;
    case nin::BalloonUserClick:
      raiseNotify(FOnBalloonClick);
      break;
    default:
      break;
  }
}

// Handlers run on copies: one may replace itself while it runs.
void TTrayIcon::raiseMouse(const MouseEvent& handler, MouseButton button, const PointerState& state) {
  if (!handler) return;
  ShiftState shift = state.shift;
  // The state names the event's button on its release too, when it is no longer held.
  shift.left = button == MouseButton::Left;
  shift.right = button == MouseButton::Right;
  shift.middle = button == MouseButton::Middle;
  auto copy = handler;
  copy(*this, button, shift, state.x, state.y);
}

void TTrayIcon::raiseNotify(const NotifyEvent& handler) {
  if (!handler) return;
  auto copy = handler;
  copy(*this);
}

}  // namespace kelvara::ui
