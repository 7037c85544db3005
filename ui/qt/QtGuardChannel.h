#pragma once

#include "platform/GuardChannel.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

class QDBusError;

namespace kelvara::qt {

// The guard on the system bus: each announcement is one asynchronous call to org.kelvara.Guard
// that never starts a service; a check, the question at start and a request are the calls that
// wait, and only for kCheckTimeoutMs. The guard's news is its signal Changed, taken only from the
// name's owner, and a new owner of the name (a guard that restarted): on either the channel asks
// Today() again, without waiting. The bus connection is made at the first call only. No guard (or
// no system bus) is the usual answer on a family's machine and stays silent; any other error is
// written to the log once, without the password.
class QtGuardChannel : public platform::GuardChannel {
 public:
  // Long enough for a guard that is busy with a store write, short enough for the parent at the
  // keyboard; D-Bus's own default would hold the window for 25 s.
  static constexpr int kCheckTimeoutMs = 3000;

  // The bus is the system bus unless a test gives another.
  explicit QtGuardChannel(std::ostream& log,
                          std::function<QDBusConnection()> bus = &QDBusConnection::systemBus);
  ~QtGuardChannel() override;
  QtGuardChannel(const QtGuardChannel&) = delete;
  QtGuardChannel& operator=(const QtGuardChannel&) = delete;

  platform::GuardCheck checkPassword(const std::string& password) override;
  void pauseAccepted(const std::string& password) override;
  void resumed() override;
  void settingsSaved(const std::string& password, const std::string& budget,
                     const std::string& newPassword) override;
  platform::GuardToday today() override;
  void follow(std::function<void(const platform::GuardToday&)> news) override;
  platform::GuardRequest askForTime() override;

 private:
  void askToday();
  void call(const char* member, const QStringList& arguments, const QStringList& secrets);
  void logOnce(const char* what, const QDBusError& error, const QStringList& secrets);
  void logOnce(const char* what, const QString& line);

  std::ostream& log_;
  std::function<QDBusConnection()> bus_;
  // Owns the watchers of the calls still waiting for their answer.
  QObject pending_;
  bool errorLogged_ = false;
  std::function<void(const platform::GuardToday&)> news_;
  // The news, however many signals came together, is one question when the loop next runs.
  QTimer newsArrived_;
  std::unique_ptr<QDBusServiceWatcher> ownerWatch_;
  bool following_ = false;
};

}  // namespace kelvara::qt
