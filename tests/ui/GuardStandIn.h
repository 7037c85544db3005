#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QThread>

#include <mutex>
#include <vector>

namespace kelvara::test {

// Owns the guard's name on a private bus and records every call to its object. It answers at
// once (with an error, when told one), or holds the answers until answerHeld(). Its calls are
// handled on a thread of its own, so that it answers while the test's thread waits in a
// blocking call.
class GuardStandIn : public QDBusVirtualObject {
 public:
  struct Call {
    QString interface;
    QString member;
    QStringList arguments;
  };

  explicit GuardStandIn(const QString& address)
      : name_(QStringLiteral("guard-stand-in-%1").arg(++instances_)),
        connection_(QDBusConnection::connectToBus(address, name_)) {
    thread_.start();
    moveToThread(&thread_);
  }
  ~GuardStandIn() override {
    connection_.unregisterService(kService);
    connection_.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(name_);
    thread_.quit();
    thread_.wait();
  }
  GuardStandIn(const GuardStandIn&) = delete;
  GuardStandIn& operator=(const GuardStandIn&) = delete;

  bool start() {
    return connection_.registerVirtualObject(kPath, this) && connection_.registerService(kService);
  }

  void holdAnswers(bool hold) {
    const std::lock_guard lock(mutex_);
    hold_ = hold;
  }
  void refuseWith(const QString& errorName, const QString& errorMessage) {
    const std::lock_guard lock(mutex_);
    errorName_ = errorName;
    errorMessage_ = errorMessage;
  }
  void answerHeld() {
    const std::lock_guard lock(mutex_);
    for (const auto& message : held_)
      connection_.send(message.createReply());
    held_.clear();
  }
  std::vector<Call> calls() const {
    const std::lock_guard lock(mutex_);
    return calls_;
  }
  std::size_t heldCount() const {
    const std::lock_guard lock(mutex_);
    return held_.size();
  }

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const std::lock_guard lock(mutex_);
    QStringList arguments;
    for (const auto& argument : message.arguments())
      arguments << argument.toString();
    calls_.push_back({message.interface(), message.member(), arguments});
    if (hold_) {
      message.setDelayedReply(true);
      held_.push_back(message);
    } else if (!errorName_.isEmpty()) {
      connection.send(message.createErrorReply(errorName_, errorMessage_));
    } else {
      connection.send(message.createReply());
    }
    return true;
  }

  static constexpr const char* kService = "org.kelvara.Guard";
  static constexpr const char* kPath = "/org/kelvara/Guard";

 private:
  static inline int instances_ = 0;
  QThread thread_;
  QString name_;
  QDBusConnection connection_;
  mutable std::mutex mutex_;
  bool hold_ = false;
  QString errorName_;
  QString errorMessage_;
  std::vector<Call> calls_;
  std::vector<QDBusMessage> held_;
};

}  // namespace kelvara::test
