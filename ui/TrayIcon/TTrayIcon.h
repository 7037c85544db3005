#pragma once

#include "platform/NotifyArea.h"
#include "platform/NotifyIconData.h"
#include "platform/Timer.h"
#include "platform/WindowMessage.h"
#include "ui/controls/Component.h"
#include "ui/controls/MouseInput.h"
#include "ui/controls/PopupMenu.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kelvara::ui {

// The icon kind of a balloon; the ordinals go unchanged into the shell record's info flags.
enum class TBalloonFlags : std::uint32_t { bfNone = 0, bfInfo = 1, bfWarning = 2, bfError = 3 };

// One icon in the notification area: keeps its hint current, shows balloons, animates through
// a list of icons and turns the shell's mouse notifications into events. It owns a hidden
// utility window that receives the shell's callback messages, and the animation timer.
//
// Texts are UTF-8. The shell record holds at most 127 UTF-16 code units of the hint, 255 of the
// balloon text and 63 of its title (cut between characters); Hint() keeps the whole text.
class TTrayIcon : public Component {
 public:
  using NotifyEvent = std::function<void(TTrayIcon& sender)>;
  using MouseEvent =
      std::function<void(TTrayIcon& sender, MouseButton button, ShiftState shift, double x, double y)>;
  using MouseMoveEvent = std::function<void(TTrayIcon& sender, ShiftState shift, double x, double y)>;

  static constexpr std::uint32_t kCallbackMessage = platform::wm::User + 296;  // 1320
  static constexpr int kDefaultBalloonTimeout = 10000;
  static constexpr int kDefaultAnimateInterval = 1000;

  // applicationTitle is the tip until a hint is set.
  TTrayIcon(platform::NotifyArea& area, const std::string& applicationTitle, Component* owner = nullptr);
  ~TTrayIcon() override;

  // Shows the current icon, when the icon is visible.
  void Refresh();
  void SetDefaultIcon();
  // Switches animation off, then takes the new frames.
  void SetAnimateIconList(std::vector<platform::IconHandle> AList);

  bool Animate() const { return FAnimate; }
  void setAnimate(bool value);
  int AnimateInterval() const { return FTimer->interval(); }
  void setAnimateInterval(int milliseconds) { FTimer->setInterval(milliseconds); }
  const std::string& Hint() const { return FHint; }
  void setHint(const std::string& value);
  const std::string& BalloonHint() const { return FBalloonHint; }
  void setBalloonHint(const std::string& value);
  const std::string& BalloonTitle() const { return FBalloonTitle; }
  void setBalloonTitle(const std::string& value);
  int BalloonTimeout() const { return static_cast<int>(FData.timeout); }
  void setBalloonTimeout(int milliseconds) { FData.timeout = static_cast<std::uint32_t>(milliseconds); }
  TBalloonFlags BalloonFlags() const { return FBalloonFlags; }
  void setBalloonFlags(TBalloonFlags value) { FBalloonFlags = value; }
  ui::PopupMenu* PopupMenu() const { return FPopupMenu; }
  void setPopupMenu(ui::PopupMenu* menu);
  bool Visible() const { return FVisible; }
  platform::IconHandle DefaultIcon() const { return FDefaultIcon; }

  const NotifyEvent& OnBalloonClick() const { return FOnBalloonClick; }
  const NotifyEvent& OnClick() const { return FOnClick; }
  const NotifyEvent& OnDblClick() const { return FOnDblClick; }
  const MouseEvent& OnMouseDown() const { return FOnMouseDown; }
  const MouseMoveEvent& OnMouseMove() const { return FOnMouseMove; }
  const MouseEvent& OnMouseUp() const { return FOnMouseUp; }
  const NotifyEvent& OnAnimate() const { return FOnAnimate; }
  void setOnBalloonClick(NotifyEvent handler) { FOnBalloonClick = std::move(handler); }
  void setOnClick(NotifyEvent handler) { FOnClick = std::move(handler); }
  void setOnDblClick(NotifyEvent handler) { FOnDblClick = std::move(handler); }
  void setOnMouseDown(MouseEvent handler) { FOnMouseDown = std::move(handler); }
  void setOnMouseMove(MouseMoveEvent handler) { FOnMouseMove = std::move(handler); }
  void setOnMouseUp(MouseEvent handler) { FOnMouseUp = std::move(handler); }
  void setOnAnimate(NotifyEvent handler) { FOnAnimate = std::move(handler); }

  // The operations a subclass may replace, in their virtual-table order.
  //
  // Adds the icon to the notification area or removes it; throws OutOfResourcesError when the
  // shell refuses the removal.
  virtual void setVisible(bool value);
  // The utility window's messages: the shell's callbacks and the session's end.
  virtual void handleMessage(platform::WindowMessage& message);
  // One step of the animation; the animation timer runs it.
  virtual void animationStep();
  // Shows the balloon text and title with the icon of BalloonFlags.
  virtual void ShowBalloonHint();

 protected:
  void notification(Component& component, Operation operation) override;

 private:
  struct PointerState {
    ShiftState shift;  // the keys only
    double x = 0;
    double y = 0;
  };
  PointerState pointerState() const;
  void handleCallback(std::intptr_t notification);
  void raiseMouse(const MouseEvent& handler, MouseButton button, const PointerState& state);
  void raiseNotify(const NotifyEvent& handler);

  platform::NotifyArea& area_;
  Component* popupMenuComponent_ = nullptr;  // FPopupMenu as the base the removal notice names

  bool FAnimate = false;
  std::string FBalloonHint;
  std::string FBalloonTitle;
  TBalloonFlags FBalloonFlags = TBalloonFlags::bfNone;
  bool FIsClicked = false;
  platform::NotifyIconData FData;
  platform::IconHandle FIcon = 0;
  std::uint8_t FCurrentIconIndex = 0;
  std::vector<platform::IconHandle> FAnimateIconList;
  ui::PopupMenu* FPopupMenu = nullptr;  // not owned
  std::unique_ptr<platform::Timer> FTimer;
  std::string FHint;
  bool FVisible = false;
  NotifyEvent FOnBalloonClick;
  NotifyEvent FOnClick;
  NotifyEvent FOnDblClick;
  MouseEvent FOnMouseDown;
  MouseMoveEvent FOnMouseMove;
  MouseEvent FOnMouseUp;
  NotifyEvent FOnAnimate;
  platform::IconHandle FDefaultIcon = 0;
};

}  // namespace kelvara::ui
