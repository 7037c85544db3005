/*
 * Leads three signs of a tray host into one single-shot timer, whose timeout calls the given
 * function. The two D-Bus signs start the timer directly; the X11 one arrives through a native
 * event filter on Qt's own connection. That filter is installed only if the connection, the root
 * window and both atoms were found, so the application object must exist before this one.
 */
#include "ui/qt/TrayHostWatch.h"

#include <xcb/xcb.h>
#include <QDBusConnection>
#include <QGuiApplication>

#include <cstdlib>
#include <string>

namespace kelvara::qt {
namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

// The screen number of the X display name, as in ":0.1".
int screenOfDisplay() {
  const char* display = std::getenv("DISPLAY");
  if (!display) return 0;
  const std::string name(display);
  const auto colon = name.rfind(':');
  // The dot is sought from the last colon on, as a host name may hold dots too: "box.lan:0.1"
  // gives 1 and ":0" gives 0.
  const auto dot = name.find('.', colon == std::string::npos ? 0 : colon);
  return dot == std::string::npos ? 0 : std::atoi(name.c_str() + dot + 1);
}

// Waits for the server's answer. The 0 asks it to create a missing atom, so the atom is known even
// before any tray has used it.
xcb_atom_t atomOf(xcb_connection_t* connection, const QByteArray& name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.constData()),
      nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

xcb_window_t rootOfScreen(xcb_connection_t* connection, int number) {
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; screens.rem > 0; ++i, xcb_screen_next(&screens))
    if (i == number) return screens.data->root;
  return XCB_WINDOW_NONE;
}

}  // namespace

TrayHostWatch::TrayHostWatch(std::function<void()> appeared)
    : watcher_(kWatcher, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForRegistration) {
  report_.setSingleShot(true);
  report_.setInterval(0);
  QObject::connect(&report_, &QTimer::timeout, std::move(appeared));
  // Starting a timer that is still pending only restarts it, which joins several signs into one
  // report.
  QObject::connect(&watcher_, &QDBusServiceWatcher::serviceRegistered, &report_, qOverload<>(&QTimer::start));
  // A watcher whose name is there before its host: the host's registration is the news.
  QDBusConnection::sessionBus().connect(kWatcher, QStringLiteral("/StatusNotifierWatcher"), kWatcher,
                                        QStringLiteral("StatusNotifierHostRegistered"), &report_,
                                        SLOT(start()));
  watchXEmbedTray();
}

TrayHostWatch::~TrayHostWatch() {
  // The application may already be gone when this object is destroyed.
  if (QCoreApplication* application = QCoreApplication::instance())
    application->removeNativeEventFilter(this);
}

QByteArray TrayHostWatch::trayManagerSelection() {
  return "_NET_SYSTEM_TRAY_S" + QByteArray::number(screenOfDisplay());
}

void TrayHostWatch::watchXEmbedTray() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return;
  const xcb_window_t root = rootOfScreen(connection, screenOfDisplay());
  managerAtom_ = atomOf(connection, "MANAGER");
  selectionAtom_ = atomOf(connection, trayManagerSelection());
  if (root == XCB_WINDOW_NONE || managerAtom_ == XCB_ATOM_NONE || selectionAtom_ == XCB_ATOM_NONE) return;
  // A new tray sends MANAGER to the root window for whoever selects its structure events; the
  // events Qt selects there stay selected.
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root), nullptr);
  if (!attributes) return;
  // The request replaces this client's whole event mask, so the present mask is read first and
  // extended.
  const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  std::free(attributes);
  xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection);
  QCoreApplication::instance()->installNativeEventFilter(this);
}

bool TrayHostWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit marks an event sent by another client: 161 & 0x7f is 33, a client message.
  if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
  const auto* client = static_cast<const xcb_client_message_event_t*>(message);
  // The format is checked before the data is read as 32-bit words; the second word names the
  // selection, so managers of other selections are ignored.
  if (client->type == managerAtom_ && client->format == 32 && client->data.data32[1] == selectionAtom_)
    report_.start();
  // False lets Qt handle the event as well.
  return false;
}

}  // namespace kelvara::qt
