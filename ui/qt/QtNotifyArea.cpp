/*
 * Keeps a record for each notification icon, keyed by window and id, and mirrors it into a
 * QSystemTrayIcon once a tray host runs. addIcon stores the record and shows it at once, or leaves
 * it waiting until lookForHost finds a host; modifyIcon updates the record first and then the tray
 * icon, if there is one. Clicks and balloon endings travel back through notify, which looks up the
 * record and its window's handler by key. A window must therefore be allocated before its icons
 * can report, and handlers may change icons or windows while a call here is still running.
 */
#include "ui/qt/QtNotifyArea.h"

#include "ui/qt/QtTimer.h"

#include <xcb/xcb.h>
#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QGuiApplication>
#include <QWidget>

#include <cstdlib>
#include <ostream>

// Resources of a static library must be registered by name, from outside any namespace.
static void registerIconResources() {
  Q_INIT_RESOURCE(icons);
}

namespace kelvara::qt {
namespace {

namespace nif = platform::nif;
namespace wm = platform::wm;
namespace nin = platform::nin;

// In milliseconds, the unit QDBusConnection::call takes.
constexpr int kDBusTimeout = 1000;

// A registered watcher is not enough, since it only keeps the list of items; its property tells
// whether a host that draws them is attached. A failure at any step counts as no host.
bool statusNotifierHostRunning() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
  if (!bus.interface()->isServiceRegistered(watcher)) return false;
  QDBusMessage get = QDBusMessage::createMethodCall(watcher, QStringLiteral("/StatusNotifierWatcher"),
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
  // A short wait: a watcher that hangs must not stop the countdown for long.
  const QDBusMessage reply = bus.call(get, QDBus::Block, kDBusTimeout);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  // Properties.Get wraps its result in a D-Bus variant, so the value is unwrapped twice; a reply
  // of another type ends up as false.
  return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

// An XEmbed tray announces itself by owning a named X selection, so the test is whether that
// selection has an owner. Without an X11 connection, as under Wayland, the answer is false.
bool xembedTrayRunning() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return false;
  const QByteArray selection = TrayHostWatch::trayManagerSelection();
  // The 1 passed to xcb_intern_atom means "only if it exists": the query creates no atom, and a
  // name no client has used comes back as XCB_ATOM_NONE. The reply belongs to the caller and is
  // released with free().
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(selection.size()), selection.constData()),
      nullptr);
  if (!atom) return false;
  const xcb_atom_t name = atom->atom;
  std::free(atom);
  if (name == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, name), nullptr);
  if (!owner) return false;
  const bool owned = owner->owner != XCB_WINDOW_NONE;
  std::free(owner);
  return owned;
}

// Only the low four bits choose the picture; higher bits are ignored, so 0x11 gives 1 and shows
// Information.
QSystemTrayIcon::MessageIcon messageIcon(std::uint32_t infoFlags) {
  switch (infoFlags & 0x0F) {
    case 1:
      return QSystemTrayIcon::Information;
    case 2:
      return QSystemTrayIcon::Warning;
    case 3:
      return QSystemTrayIcon::Critical;
    default:
      return QSystemTrayIcon::NoIcon;
  }
}

}  // namespace

QtNotifyArea::QtNotifyArea(std::ostream& log, HostProbe hostRunning)
    : log_(log),
      hostRunning_(hostRunning ? std::move(hostRunning) : HostProbe(&QtNotifyArea::trayHostRunning)) {
  // Must come before the first loadIcon, which reads its pictures from these resources.
  registerIconResources();
}

QtNotifyArea::~QtNotifyArea() {
  for (auto& [key, icon] : icons_)
    dropTray(*icon);
}

// The X display is asked only when the session bus reports no host.
bool QtNotifyArea::trayHostRunning() {
  return statusNotifierHostRunning() || xembedTrayRunning();
}

// True means the record was accepted, not that the icon is visible: it may still be waiting for a
// host. A second add with the same window and id is refused and leaves the first untouched.
bool QtNotifyArea::addIcon(const platform::NotifyIconData& data) {
  const Key key = keyOf(data);
  if (icons_.count(key)) return false;
  auto& icon = icons_[key];
  icon = std::make_unique<Icon>();
  icon->data = data;
  icon->balloonTimer.setSingleShot(true);
  // The key is captured rather than the icon, and the record looked up when the timer fires.
  // balloonUp is cleared before notify, so a handler that sets a new balloon is not taken for a
  // repeat of the old one.
  QObject::connect(&icon->balloonTimer, &QTimer::timeout, [this, key] {
    Icon* ended = find(key);
    if (!ended || !ended->balloonUp) return;
    ended->balloonUp = false;
    notify(key, nin::BalloonTimeout);
  });
  if (!hostRunning_()) {
    if (!hostWatch_) {
      hostWatch_ = std::make_unique<TrayHostWatch>([this] { lookForHost(); });
      // A host that came while the watch was being set up sent its news to no one.
      if (hostRunning_()) {
        show(key, *icon);
        return true;
      }
    }
    // Logged once per object, however many icons have to wait.
    if (!toldNoHost_) {
      log_ << "Kelvara: no notification area (system tray) is running; the icon appears when one starts."
           << std::endl;
      toldNoHost_ = true;
    }
    return true;
  }
  show(key, *icon);
  return true;
}

bool QtNotifyArea::modifyIcon(const platform::NotifyIconData& data) {
  const Key key = keyOf(data);
  Icon* icon = find(key);
  if (!icon) return false;
  platform::NotifyIconData& kept = icon->data;
  // As the shell does, take only the members the flags name.
  if (data.flags & nif::Message) kept.callbackMessage = data.callbackMessage;
  if (data.flags & nif::Icon) kept.icon = data.icon;
  if (data.flags & nif::Tip) kept.tip = data.tip;
  if (data.flags & nif::Info) {
    kept.info = data.info;
    kept.infoTitle = data.infoTitle;
    kept.timeout = data.timeout;
    kept.infoFlags = data.infoFlags;
  }
  // Bits of earlier calls stay set because their members are still valid, but Info lasts only if
  // this call names it. A record with Message, Icon and Info that is modified with Tip ends with
  // Message, Icon and Tip, so a waiting icon shown later brings up no outdated balloon.
  kept.flags = (kept.flags & ~nif::Info) | data.flags;
  // A waiting icon has only its record changed; show reads the record when a host comes.
  if (icon->tray) {
    // Each change goes out on the bus as a signal the host answers; the hint changes every
    // second and the picture seldom, so only what differs from the shown icon is sent.
    if (data.flags & nif::Icon) {
      const QIcon picture = this->icon(kept.icon);
      // Copies of one QIcon share a cache key, so the same handle compares equal without looking
      // at pixels.
      if (picture.cacheKey() != icon->tray->icon().cacheKey()) icon->tray->setIcon(picture);
    }
    if (data.flags & nif::Tip) {
      const QString tip = QString::fromStdString(kept.tip);
      if (tip != icon->tray->toolTip()) icon->tray->setToolTip(tip);
    }
    if (data.flags & nif::Info) applyBalloon(*icon);
  }
  return true;
}

bool QtNotifyArea::deleteIcon(const platform::NotifyIconData& data) {
  auto found = icons_.find(keyOf(data));
  if (found == icons_.end()) return false;
  // The record holds the tray icon by raw pointer, so erasing it alone would leave the icon on
  // screen with nothing to remove it.
  dropTray(*found->second);
  icons_.erase(found);
  return true;
}

platform::WindowHandle QtNotifyArea::allocateUtilityWindow(platform::MessageHandler handler) {
  // Handles count up from 0x1000 and are not handed out again on release, so a late notification
  // for a released window cannot reach a newer one.
  const platform::WindowHandle window = nextWindow_++;
  windows_[window] = std::move(handler);
  return window;
}

void QtNotifyArea::releaseUtilityWindow(platform::WindowHandle window) {
  windows_.erase(window);
  // An icon whose window is gone can never report anything again.
  for (auto it = icons_.begin(); it != icons_.end();) {
    if (it->first.first == window) {
      dropTray(*it->second);
      it = icons_.erase(it);
    } else {
      ++it;
    }
  }
}

// Returns the same handle for a name already loaded. Names with a separator or ".." are refused,
// which keeps the lookup to one folder directly under :/icons/. A failure returns 0 and is not
// remembered.
platform::IconHandle QtNotifyArea::loadIcon(const std::string& resourceName) {
  if (auto known = iconsByName_.find(resourceName); known != iconsByName_.end()) return known->second;
  if (resourceName.empty() || resourceName.find_first_of("/\\") != std::string::npos ||
      resourceName.find("..") != std::string::npos)
    return 0;
  // One resource folder per icon, one picture per size.
  const QDir folder(QStringLiteral(":/icons/") + QString::fromStdString(resourceName));
  QIcon loaded;
  for (const QString& file : folder.entryList({QStringLiteral("*.png")}, QDir::Files))
    loaded.addFile(folder.filePath(file));
  if (loaded.isNull()) return 0;
  loadedIcons_.push_back(loaded);
  // Taken after the push, so the first icon gets handle 1 and 0 stays free to mean failure.
  const platform::IconHandle handle = loadedIcons_.size();
  iconsByName_[resourceName] = handle;
  return handle;
}

QIcon QtNotifyArea::icon(platform::IconHandle handle) const {
  return handle >= 1 && handle <= loadedIcons_.size() ? loadedIcons_[handle - 1] : QIcon();
}

platform::ScreenPoint QtNotifyArea::cursorPos() const {
  const QPoint position = QCursor::pos();
  return {position.x(), position.y()};
}

// Follows the Windows convention that a held key sets the top bit: the result is -32768, a
// negative number, or 0. Only Shift, Control and Menu are known; other keys read as not held. The
// modifiers are queried live, since those of the last event may be out of date when the click came
// from the tray.
std::int16_t QtNotifyArea::keyState(int virtualKey) const {
  const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
  Qt::KeyboardModifier modifier = Qt::NoModifier;
  if (virtualKey == platform::vk::Shift) modifier = Qt::ShiftModifier;
  if (virtualKey == platform::vk::Control) modifier = Qt::ControlModifier;
  if (virtualKey == platform::vk::Menu) modifier = Qt::AltModifier;
  constexpr std::int16_t kDown = -32767 - 1;
  return modifier != Qt::NoModifier && held.testFlag(modifier) ? kDown : std::int16_t{0};
}

void QtNotifyArea::bringMainWindowToFront() {
  QWidget* window = QApplication::activeWindow();
  if (!window) {
    for (QWidget* candidate : QApplication::topLevelWidgets()) {
      if (candidate->isVisible() && candidate->isWindow() && !(candidate->windowFlags() & Qt::Popup)) {
        window = candidate;
        break;
      }
    }
  }
  if (!window) return;
  // Raising changes only the stacking order; activating asks for the keyboard focus as well.
  window->raise();
  window->activateWindow();
}

void QtNotifyArea::processPendingMessages() {
  QCoreApplication::processEvents();
}

std::unique_ptr<platform::Timer> QtNotifyArea::createTimer() {
  return std::make_unique<QtTimer>();
}

// Qt reports a click as one event, while Windows callers expect a press and a release, so Trigger
// becomes LButtonDown followed by LButtonUp. Each notify looks the icon up again, so if the first
// handler deletes it, the second message is simply dropped.
void QtNotifyArea::activate(platform::WindowHandle window, std::uint32_t id,
                            QSystemTrayIcon::ActivationReason reason) {
  const Key key{window, id};
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      notify(key, wm::LButtonDown);
      notify(key, wm::LButtonUp);
      break;
    case QSystemTrayIcon::DoubleClick:
      notify(key, wm::LButtonDblClk);
      break;
    case QSystemTrayIcon::Context:
      notify(key, wm::RButtonDown);
      notify(key, wm::RButtonUp);
      break;
    case QSystemTrayIcon::MiddleClick:
      notify(key, wm::MButtonDown);
      notify(key, wm::MButtonUp);
      break;
    case QSystemTrayIcon::Unknown:
      break;
  }
}

void QtNotifyArea::balloonClicked(platform::WindowHandle window, std::uint32_t id) {
  const Key key{window, id};
  Icon* icon = find(key);
  if (!icon || !icon->balloonUp) return;
  icon->balloonUp = false;
  // Stopping the timer keeps a clicked balloon from also reporting a timeout.
  icon->balloonTimer.stop();
  notify(key, nin::BalloonUserClick);
}

const QSystemTrayIcon* QtNotifyArea::trayIcon(platform::WindowHandle window, std::uint32_t id) const {
  auto found = icons_.find({window, id});
  return found == icons_.end() ? nullptr : found->second->tray;
}

QtNotifyArea::Icon* QtNotifyArea::find(const Key& key) {
  auto found = icons_.find(key);
  return found == icons_.end() ? nullptr : found->second.get();
}

// Needs a record without a tray icon, since the pointer is overwritten. The signal handlers
// capture the key, not the record, which may be gone by the time they run.
void QtNotifyArea::show(const Key& key, Icon& icon) {
  const platform::NotifyIconData& data = icon.data;
  icon.tray = new QSystemTrayIcon();
  QObject::connect(
      icon.tray, &QSystemTrayIcon::activated,
      [this, key](QSystemTrayIcon::ActivationReason reason) { activate(key.first, key.second, reason); });
  QObject::connect(icon.tray, &QSystemTrayIcon::messageClicked,
                   [this, key] { balloonClicked(key.first, key.second); });
  if (data.flags & nif::Icon) icon.tray->setIcon(this->icon(data.icon));
  if (data.flags & nif::Tip) icon.tray->setToolTip(QString::fromStdString(data.tip));
  icon.tray->show();
  // Comes after show() because QSystemTrayIcon ignores showMessage while it is hidden.
  if (data.flags & nif::Info) applyBalloon(icon);
}

// Needs icon.tray to be set: modifyIcon checks it, and show has just made it.
void QtNotifyArea::applyBalloon(Icon& icon) {
  const platform::NotifyIconData& data = icon.data;
  if (data.info.empty()) {
    // An empty text takes the balloon down.
    icon.balloonUp = false;
    icon.balloonTimer.stop();
    return;
  }
  const Balloon balloon{data.infoTitle, data.info, data.infoFlags};
  // Every modify carries the info flag until the balloon ends; a balloon still up is not
  // shown again, or each new hint would bring another notification.
  if (icon.balloonUp && icon.balloon == balloon) return;
  icon.balloon = balloon;
  icon.balloonUp = true;
  const int timeout = static_cast<int>(data.timeout);
  icon.tray->showMessage(QString::fromStdString(balloon.title), QString::fromStdString(balloon.text),
                         messageIcon(balloon.kind), timeout);
  ++balloonsShown_;
  // QSystemTrayIcon signals a click on a message but not its expiry, so this timer supplies the
  // timeout. A balloon that replaces another restarts the wait.
  icon.balloonTimer.start(timeout);
}

void QtNotifyArea::dropTray(Icon& icon, bool now) {
  icon.balloonTimer.stop();
  icon.balloonUp = false;
  if (!icon.tray) return;
  icon.tray->hide();
  // With deleteLater the object lives on until the event loop runs, and its connections hold a raw
  // this; cutting them keeps a late signal from reaching a removed icon or a destroyed
  // QtNotifyArea.
  icon.tray->disconnect();
  if (now)
    delete icon.tray;
  else
    icon.tray->deleteLater();  // this may run inside one of its signals
  icon.tray = nullptr;
}

// Looks for a waiting icon first, because the probe may block on the bus for up to kDBusTimeout.
void QtNotifyArea::lookForHost() {
  bool waiting = false;
  for (const auto& [key, icon] : icons_)
    waiting = waiting || !icon->tray;
  if (!waiting || !hostRunning_()) return;
  for (auto& [key, icon] : icons_)
    if (!icon->tray) show(key, *icon);
}

// Nothing is sent if the icon is gone, if it never named a callback message, or if its window was
// released.
void QtNotifyArea::notify(const Key& key, std::uint32_t notification) {
  Icon* icon = find(key);
  if (!icon || !(icon->data.flags & nif::Message)) return;
  auto window = windows_.find(key.first);
  if (window == windows_.end()) return;
  // The layout of a Windows tray callback: the icon's id first, then the mouse or balloon event,
  // under the message number the icon's owner chose.
  platform::WindowMessage message{icon->data.callbackMessage, key.second,
                                  static_cast<std::intptr_t>(notification), 0};
  // The handler may release its own window.
  auto handler = window->second;
  handler(message);
}

}  // namespace kelvara::qt
