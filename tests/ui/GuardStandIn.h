#pragma once

#include "platform/GuardToday.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QThread>

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace kelvara::test {

// Owns the guard's name on a private bus and records every call to its object. It answers at
// once (with an error, when told one), or holds the answers until answerHeld(). Its calls are
// handled on a thread of its own, so that it answers while the test's thread waits in a
// blocking call. Today() is a question, not an announcement: it is counted apart and answered at
// once with the view the test set, or as unknown, as a guard before it had news answers. Ask()
// is recorded and answered with the request's id or the error the test set.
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

  void setToday(const platform::GuardToday& view) {
    const std::lock_guard lock(mutex_);
    today_ = view;
  }
  int todayQuestions() const {
    const std::lock_guard lock(mutex_);
    return todayQuestions_;
  }
  // The id Ask() answers with; or, with an error name, that error.
  void answerAsk(std::uint32_t id, const QString& errorName = {}) {
    const std::lock_guard lock(mutex_);
    askId_ = id;
    askError_ = errorName;
  }
  // The guard's signal that Today() would answer something new.
  void sendChanged() { connection_.send(changedSignal()); }
  static QDBusMessage changedSignal() {
    return QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("Changed"));
  }

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    const std::lock_guard lock(mutex_);
    if (message.member() == QLatin1String("Today")) {
      ++todayQuestions_;
      if (!today_) {
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no Today")));
        return true;
      }
      connection.send(message.createReply(
          QVariantList{static_cast<uint>(today_->remainingSeconds), today_->paused, today_->exempt,
                       static_cast<uint>(today_->requestId), QString::fromStdString(today_->requestState)}));
      return true;
    }
    QStringList arguments;
    for (const auto& argument : message.arguments())
      arguments << argument.toString();
    calls_.push_back({message.interface(), message.member(), arguments});
    if (message.member() == QLatin1String("Ask")) {
      connection.send(askError_.isEmpty() ? message.createReply(QVariantList{static_cast<uint>(askId_)})
                                          : message.createErrorReply(askError_, QStringLiteral("not now")));
      return true;
    }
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
  static constexpr const char* kInterface = "org.kelvara.Guard";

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
  std::optional<platform::GuardToday> today_;
  int todayQuestions_ = 0;
  std::uint32_t askId_ = 1;
  QString askError_;
};

}  // namespace kelvara::test
