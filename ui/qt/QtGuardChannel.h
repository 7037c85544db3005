#pragma once

#include "platform/GuardChannel.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <iosfwd>
#include <string>

class QDBusError;

namespace kelvara::qt {

// The guard on the system bus: each announcement is one asynchronous call to org.kelvara.Guard
// that never starts a service; a check is the one call that waits, and only for kCheckTimeoutMs.
// The bus connection is made at the first call only, as most days have none. No guard (or no
// system bus) is the usual answer on a family's machine and stays silent; any other error is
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

  platform::GuardAnswer checkPassword(const std::string& password) override;
  void pauseAccepted(const std::string& password) override;
  void resumed() override;
  void settingsSaved(const std::string& password, const std::string& budget,
                     const std::string& newPassword) override;

 private:
  void call(const char* member, const QStringList& arguments, const QStringList& secrets);
  void logOnce(const char* what, const QDBusError& error, const QStringList& secrets);

  std::ostream& log_;
  std::function<QDBusConnection()> bus_;
  // Owns the watchers of the calls still waiting for their answer.
  QObject pending_;
  bool errorLogged_ = false;
};

}  // namespace kelvara::qt
