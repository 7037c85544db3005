#include "ui/qt/QtGuardChannel.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QRegularExpression>
#include <QVariant>

#include <algorithm>
#include <ostream>

namespace kelvara::qt {

namespace {

constexpr const char* kService = "org.kelvara.Guard";
constexpr const char* kPath = "/org/kelvara/Guard";
constexpr const char* kInterface = "org.kelvara.Guard";
constexpr const char* kWrongPassword = "org.kelvara.Guard.WrongPassword";
constexpr const char* kTooSoon = "org.kelvara.Guard.TooSoon";
constexpr const char* kChanged = "Changed";

// The bus's answers when nobody owns the name: without auto-start (and while the guard restarts)
// it has no owner; with it, nothing could be started.
bool meansNoGuard(const QDBusError& error) {
  return error.type() == QDBusError::ServiceUnknown ||
         error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

// A guard from before the guard had news or requests answers these as unknown: to the window it is
// no guard.
bool meansNoGuardFor(const QDBusError& error) {
  return meansNoGuard(error) || error.type() == QDBusError::UnknownMethod;
}

bool holds(const QVariant& value, QMetaType::Type type) {
  return value.metaType().id() == type;
}

// Today's answer, (ubbus); anything else is no view at all.
bool readToday(const QDBusMessage& reply, platform::GuardToday& view) {
  const QList<QVariant> values = reply.arguments();
  if (values.size() != 5 || !holds(values[0], QMetaType::UInt) || !holds(values[1], QMetaType::Bool) ||
      !holds(values[2], QMetaType::Bool) || !holds(values[3], QMetaType::UInt) ||
      !holds(values[4], QMetaType::QString))
    return false;
  view.guard = true;
  // The guard caps its count at 999:59; a larger number is no count it could mean.
  view.remainingSeconds = static_cast<int>(std::min<uint>(values[0].toUInt(), 999 * 60 + 59));
  view.paused = values[1].toBool();
  view.exempt = values[2].toBool();
  view.requestId = values[3].toUInt();
  view.requestState = values[4].toString().toStdString();
  return true;
}

// A try too soon names its wait at the end of its message: "... try again in 42 s". A guard from
// before says no number: 0.
int waitSecondsOf(const QDBusError& error) {
  static const QRegularExpression kWait(QStringLiteral("try again in (\\d{1,9}) s$"));
  const QRegularExpressionMatch match = kWait.match(error.message());
  return match.hasMatch() ? match.captured(1).toInt() : 0;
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
    : log_(log), bus_(std::move(bus)) {
  newsArrived_.setSingleShot(true);
  newsArrived_.setInterval(0);
  QObject::connect(&newsArrived_, &QTimer::timeout, [this] { askToday(); });
}

QtGuardChannel::~QtGuardChannel() = default;

platform::GuardCheck QtGuardChannel::checkPassword(const std::string& password) {
  using platform::GuardAnswer;
  QDBusConnection bus = bus_();
  // A machine without a system bus has no guard either.
  if (!bus.isConnected()) return {GuardAnswer::NoGuard};
  const QString secret = QString::fromStdString(password);
  // Blocks without running the event loop: no other handler of the window runs meanwhile.
  const QDBusMessage reply = bus.call(callTo("Check", {secret}), QDBus::Block, kCheckTimeoutMs);
  if (reply.type() == QDBusMessage::ReplyMessage) return {GuardAnswer::Accepted};
  const QDBusError error(reply);
  if (error.name() == QLatin1String(kWrongPassword)) return {GuardAnswer::WrongPassword};
  if (error.name() == QLatin1String(kTooSoon)) return {GuardAnswer::TooSoon, waitSecondsOf(error)};
  // A guard that answers nothing in time, or not as agreed, cannot vouch for the password.
  if (!meansNoGuard(error)) logOnce("answer a check", error, nonEmpty({secret}));
  return {GuardAnswer::NoGuard};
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

platform::GuardToday QtGuardChannel::today() {
  platform::GuardToday view;
  QDBusConnection bus = bus_();
  if (!bus.isConnected()) return view;
  const QDBusMessage reply = bus.call(callTo("Today", {}), QDBus::Block, kCheckTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage) {
    const QDBusError error(reply);
    if (!meansNoGuardFor(error)) logOnce("answer Today", error, {});
  } else if (!readToday(reply, view)) {
    logOnce("answer Today", "an answer of signature " + reply.signature());
  }
  return view;
}

void QtGuardChannel::follow(std::function<void(const platform::GuardToday&)> news) {
  news_ = std::move(news);
  if (!news_ || following_) return;
  QDBusConnection bus = bus_();
  if (!bus.isConnected()) return;
  following_ = true;
  // With the service's name QtDBus takes the signal only from the name's owner of the moment:
  // anyone else on the bus may send a signal of this name.
  if (!bus.connect(kService, kPath, kInterface, kChanged, &newsArrived_, SLOT(start())))
    logOnce("send its news", bus.lastError(), {});
  ownerWatch_ =
      std::make_unique<QDBusServiceWatcher>(kService, bus, QDBusServiceWatcher::WatchForRegistration);
  QObject::connect(ownerWatch_.get(), &QDBusServiceWatcher::serviceRegistered, &newsArrived_,
                   [this] { newsArrived_.start(); });
}

void QtGuardChannel::askToday() {
  if (!news_) return;
  QDBusConnection bus = bus_();
  if (!bus.isConnected()) return;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(callTo("Today", {})), &pending_);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [this](QDBusPendingCallWatcher* finished) {
                     finished->deleteLater();
                     const QDBusMessage reply = finished->reply();
                     platform::GuardToday view;
                     if (reply.type() != QDBusMessage::ReplyMessage) {
                       // A guard that went away in between sends news again when it is back.
                       const QDBusError error(reply);
                       if (!meansNoGuardFor(error)) logOnce("answer Today", error, {});
                       return;
                     }
                     if (!readToday(reply, view)) {
                       logOnce("answer Today", "an answer of signature " + reply.signature());
                       return;
                     }
                     if (news_) news_(view);
                   });
}

platform::GuardRequest QtGuardChannel::askForTime() {
  using platform::GuardAnswer;
  platform::GuardRequest request;
  QDBusConnection bus = bus_();
  if (!bus.isConnected()) return request;
  const QDBusMessage reply = bus.call(callTo("Ask", {}), QDBus::Block, kCheckTimeoutMs);
  if (reply.type() == QDBusMessage::ReplyMessage) {
    const QList<QVariant> values = reply.arguments();
    if (values.size() == 1 && holds(values[0], QMetaType::UInt)) {
      request.answer = GuardAnswer::Accepted;
      request.requestId = values[0].toUInt();
    } else {
      logOnce("answer a request", "an answer of signature " + reply.signature());
    }
    return request;
  }
  const QDBusError error(reply);
  if (error.name() == QLatin1String(kTooSoon)) {
    request.answer = GuardAnswer::TooSoon;
  } else if (!meansNoGuardFor(error)) {
    logOnce("answer a request", error, {});
  }
  return request;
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
  // The text comes from the other side; it is left out should it quote a password.
  QString line = error.name();
  bool quotes = false;
  for (const QString& secret : secrets)
    quotes = quotes || error.message().contains(secret);
  if (!quotes) line += ": " + error.message();
  logOnce(what, line);
}

void QtGuardChannel::logOnce(const char* what, const QString& line) {
  if (errorLogged_) return;
  errorLogged_ = true;
  log_ << "Kelvara: the guard did not " << what << ": " << line.toStdString() << std::endl;
}

}  // namespace kelvara::qt
