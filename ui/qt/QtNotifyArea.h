#pragma once

#include "platform/NotifyArea.h"
#include "ui/qt/TrayHostWatch.h"

#include <QIcon>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelvara::qt {

// The notification area over QSystemTrayIcon: a StatusNotifierItem on D-Bus where a
// StatusNotifierHost runs, an XEmbed tray icon otherwise. Activations of the icon come back as the
// callback notifications Windows sends, to the utility window named in the icon's record.
//
// Where no tray host runs, an added icon waits, and the layer shows it as soon as a host appears.
// Qt decides once per process whether to use D-Bus, when it first makes a tray icon or is asked
// whether a tray is available, so nothing may ask it before a host exists: the layer looks for
// a host itself and makes the Qt icon only then. Once made, Qt follows a restarting host. While an
// icon waits, nothing polls: the layer asks again only when the bus or the display says that a
// host may have come.
class QtNotifyArea : public platform::NotifyArea {
 public:
  using HostProbe = std::function<bool()>;

  // hostRunning tells whether a tray host runs now; by default trayHostRunning.
  explicit QtNotifyArea(std::ostream& log, HostProbe hostRunning = {});
  ~QtNotifyArea() override;
  QtNotifyArea(const QtNotifyArea&) = delete;
  QtNotifyArea& operator=(const QtNotifyArea&) = delete;

  bool addIcon(const platform::NotifyIconData& data) override;
  bool modifyIcon(const platform::NotifyIconData& data) override;
  bool deleteIcon(const platform::NotifyIconData& data) override;
  std::uint32_t recordSize() const override { return 956; }

  platform::WindowHandle allocateUtilityWindow(platform::MessageHandler handler) override;
  void releaseUtilityWindow(platform::WindowHandle window) override;
  // Linux has no such broadcast: the layer adds its icons again itself.
  std::uint32_t shellRestartMessage() const override { return 0; }

  platform::IconHandle loadIcon(const std::string& resourceName) override;
  platform::ScreenPoint cursorPos() const override;
  std::int16_t keyState(int virtualKey) const override;
  void bringMainWindowToFront() override;
  void processPendingMessages() override;
  std::unique_ptr<platform::Timer> createTimer() override;

  // A StatusNotifierHost on the session bus, or an XEmbed tray on the X display.
  static bool trayHostRunning();

  // Shows the waiting icons if a host runs now; called when the bus or the display tells of one.
  void lookForHost();

  // What the tray icon reports, turned into the icon's callback notifications.
  void activate(platform::WindowHandle window, std::uint32_t id, QSystemTrayIcon::ActivationReason reason);
  void balloonClicked(platform::WindowHandle window, std::uint32_t id);

  // For tests: the Qt icon of a record while it is shown, and the balloons shown so far.
  const QSystemTrayIcon* trayIcon(platform::WindowHandle window, std::uint32_t id) const;
  int balloonsShown() const { return balloonsShown_; }
  QIcon icon(platform::IconHandle handle) const;

 private:
  using Key = std::pair<platform::WindowHandle, std::uint32_t>;
  struct Balloon {
    std::string title;
    std::string text;
    std::uint32_t kind = 0;
    bool operator==(const Balloon&) const = default;
  };
  struct Icon {
    platform::NotifyIconData data;
    QSystemTrayIcon* tray = nullptr;  // made once a host runs; deleted later, it may be sending
    QTimer balloonTimer;
    bool balloonUp = false;
    Balloon balloon;
  };

  static Key keyOf(const platform::NotifyIconData& data) { return {data.window, data.id}; }
  Icon* find(const Key& key);
  void show(const Key& key, Icon& icon);
  void applyBalloon(Icon& icon);
  void dropTray(Icon& icon, bool now = false);
  void notify(const Key& key, std::uint32_t notification);

  std::ostream& log_;
  HostProbe hostRunning_;
  bool toldNoHost_ = false;
  std::unique_ptr<TrayHostWatch> hostWatch_;
  std::map<Key, std::unique_ptr<Icon>> icons_;
  std::map<platform::WindowHandle, platform::MessageHandler> windows_;
  platform::WindowHandle nextWindow_ = 0x1000;
  std::vector<QIcon> loadedIcons_;  // handle n is loadedIcons_[n - 1]
  std::map<std::string, platform::IconHandle> iconsByName_;
  int balloonsShown_ = 0;
};

}  // namespace kelvara::qt
