#pragma once

#include "platform/GuardChannel.h"

#include <QObject>
#include <QString>

#include <iosfwd>
#include <optional>
#include <string>

namespace kelvara::qt {

// The guard on the system bus: each announcement is one asynchronous call to org.kelvara.Guard
// that never starts a service. The bus connection is made at the first announcement only, as
// most days have none. No guard (or no system bus) is the usual answer on a family's machine and
// stays silent; any other error is written to the log once, without the password.
class QtGuardChannel : public platform::GuardChannel {
 public:
  explicit QtGuardChannel(std::ostream& log);
  ~QtGuardChannel() override;
  QtGuardChannel(const QtGuardChannel&) = delete;
  QtGuardChannel& operator=(const QtGuardChannel&) = delete;

  void pauseAccepted(const std::string& password) override;
  void resumed() override;
  void settingsSaved(const std::string& password) override;

 private:
  void call(const char* member, const std::optional<QString>& password);

  std::ostream& log_;
  // Owns the watchers of the calls still waiting for their answer.
  QObject pending_;
  bool errorLogged_ = false;
};

}  // namespace kelvara::qt
