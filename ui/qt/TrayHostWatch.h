#pragma once

#include <QAbstractNativeEventFilter>
#include <QDBusServiceWatcher>
#include <QTimer>

#include <cstdint>
#include <functional>

namespace kelvara::qt {

// Tells when a tray host may have appeared, without polling: the StatusNotifierWatcher's name
// taking an owner on the session bus, a host registering with it, or an XEmbed tray announcing
// itself on the X display (the MANAGER client message of the _NET_SYSTEM_TRAY_S<n> selection).
class TrayHostWatch : public QAbstractNativeEventFilter {
 public:
  explicit TrayHostWatch(std::function<void()> appeared);
  ~TrayHostWatch() override;
  TrayHostWatch(const TrayHostWatch&) = delete;
  TrayHostWatch& operator=(const TrayHostWatch&) = delete;

  // The name of the XEmbed tray's selection on the display's default screen.
  static QByteArray trayManagerSelection();

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  void watchXEmbedTray();

  // Each event is reported after the one that raised it has been handled, once per burst.
  QTimer report_;
  QDBusServiceWatcher watcher_;
  std::uint32_t managerAtom_ = 0;
  std::uint32_t selectionAtom_ = 0;
};

}  // namespace kelvara::qt
