#include "ui/qt/QtGuardChannel.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QVariant>

#include <ostream>

namespace kelvara::qt {

namespace {

constexpr const char* kService = "org.kelvara.Guard";
constexpr const char* kPath = "/org/kelvara/Guard";
constexpr const char* kInterface = "org.kelvara.Guard";
constexpr const char* kWrongPassword = "org.kelvara.Guard.WrongPassword";
constexpr const char* kTooSoon = "org.kelvara.Guard.TooSoon";

// The bus's answers when nobody owns the name: without auto-start (and while the guard restarts)
// it has no owner; with it, nothing could be started.
bool meansNoGuard(const QDBusError& error) {
  return error.type() == QDBusError::ServiceUnknown ||
         error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

QDBusMessage callTo(const char* member, const QStringList& arguments) {
  QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kInterface, member);
  // The guard is a system service that runs or does not; the bus must not start one for us.
  message.setAutoStartService(false);
  for (const QString& argument : arguments)
    message << argument;
  return message;
}

QStringList nonEmpty(QStringList texts) {
  texts.removeAll(QString());
  return texts;
}

}  // namespace

QtGuardChannel::QtGuardChannel(std::ostream& log, std::function<QDBusConnection()> bus)
    : log_(log), bus_(std::move(bus)) {}

QtGuardChannel::~QtGuardChannel() = default;

platform::GuardAnswer QtGuardChannel::checkPassword(const std::string& password) {
  using platform::GuardAnswer;
  QDBusConnection bus = bus_();
  // A machine without a system bus has no guard either.
  if (!bus.isConnected()) return GuardAnswer::NoGuard;
  const QString secret = QString::fromStdString(password);
  // Blocks without running the event loop: no other handler of the window runs meanwhile.
  const QDBusMessage reply = bus.call(callTo("Check", {secret}), QDBus::Block, kCheckTimeoutMs);
  if (reply.type() == QDBusMessage::ReplyMessage) return GuardAnswer::Accepted;
  const QDBusError error(reply);
  if (error.name() == QLatin1String(kWrongPassword)) return GuardAnswer::WrongPassword;
  if (error.name() == QLatin1String(kTooSoon)) return GuardAnswer::TooSoon;
  // A guard that answers nothing in time, or not as agreed, cannot vouch for the password.
  if (!meansNoGuard(error)) logOnce("answer a check", error, nonEmpty({secret}));
  return GuardAnswer::NoGuard;
}

void QtGuardChannel::pauseAccepted(const std::string& password) {
  const QString secret = QString::fromStdString(password);
  call("Pause", {secret}, nonEmpty({secret}));
}

void QtGuardChannel::resumed() {
  call("Resume", {}, {});
}

void QtGuardChannel::settingsSaved(const std::string& password, const std::string& budget,
                                   const std::string& newPassword) {
  const QString secret = QString::fromStdString(password);
  const QString newSecret = QString::fromStdString(newPassword);
  call("Saved", {secret, QString::fromStdString(budget), newSecret}, nonEmpty({secret, newSecret}));
}

void QtGuardChannel::call(const char* member, const QStringList& arguments, const QStringList& secrets) {
  QDBusConnection bus = bus_();
  // A machine without a system bus has no guard either.
  if (!bus.isConnected()) return;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(callTo(member, arguments)), &pending_);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [this, secrets](QDBusPendingCallWatcher* finished) {
                     finished->deleteLater();
                     if (!finished->isError()) return;
                     const QDBusError error = finished->error();
                     if (!meansNoGuard(error)) logOnce("take an announcement", error, secrets);
                   });
}

void QtGuardChannel::logOnce(const char* what, const QDBusError& error, const QStringList& secrets) {
  if (errorLogged_) return;
  errorLogged_ = true;
  // The text comes from the other side; it is left out should it quote a password.
  QString line = error.name();
  bool quotes = false;
  for (const QString& secret : secrets)
    quotes = quotes || error.message().contains(secret);
  if (!quotes) line += ": " + error.message();
  log_ << "Kelvara: the guard did not " << what << ": " << line.toStdString() << std::endl;
}

}  // namespace kelvara::qt
