#include "ui/qt/QtGuardChannel.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

#include <ostream>

namespace kelvara::qt {

namespace {

constexpr const char* kService = "org.kelvara.Guard";
constexpr const char* kPath = "/org/kelvara/Guard";
constexpr const char* kInterface = "org.kelvara.Guard";

// The bus's answers when nobody owns the name: without auto-start (and while the guard restarts)
// it has no owner; with it, nothing could be started.
bool meansNoGuard(const QDBusError& error) {
  return error.type() == QDBusError::ServiceUnknown ||
         error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

}  // namespace

QtGuardChannel::QtGuardChannel(std::ostream& log) : log_(log) {}

QtGuardChannel::~QtGuardChannel() = default;

void QtGuardChannel::pauseAccepted(const std::string& password) {
  call("Pause", QString::fromStdString(password));
}

void QtGuardChannel::resumed() {
  call("Resume", std::nullopt);
}

void QtGuardChannel::settingsSaved(const std::string& password) {
  call("Saved", QString::fromStdString(password));
}

void QtGuardChannel::call(const char* member, const std::optional<QString>& password) {
  QDBusConnection bus = QDBusConnection::systemBus();
  // A machine without a system bus has no guard either.
  if (!bus.isConnected()) return;
  QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, member);
  // The guard is a system service that runs or does not; the bus must not start one for us.
  message.setAutoStartService(false);
  if (password) message << *password;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), &pending_);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [this, secret = password.value_or(QString())](QDBusPendingCallWatcher* finished) {
                     finished->deleteLater();
                     if (!finished->isError()) return;
                     const QDBusError error = finished->error();
                     if (meansNoGuard(error) || errorLogged_) return;
                     errorLogged_ = true;
                     // The text comes from the other side; it is left out should it quote the password.
                     QString line = error.name();
                     if (secret.isEmpty() || !error.message().contains(secret))
                       line += ": " + error.message();
                     log_ << "Kelvara: the guard did not take an announcement: " << line.toStdString()
                          << std::endl;
                   });
}

}  // namespace kelvara::qt
