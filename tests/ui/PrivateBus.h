#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace kelvara::test {

// A dbus-daemon of the test's own, ended with it; address() is empty when it did not start.
class PrivateBus {
 public:
  explicit PrivateBus(const QString& configFile) {
    daemon_.start("dbus-daemon",
                  {"--config-file=" + configFile, "--nofork", "--nopidfile", "--print-address=1"});
    if (!daemon_.waitForStarted()) return;
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~PrivateBus() {
    daemon_.kill();
    daemon_.waitForFinished();
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const QString& address() const { return address_; }

 private:
  QProcess daemon_;
  QString address_;
};

}  // namespace kelvara::test
