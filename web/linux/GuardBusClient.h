#pragma once

#include "web/GuardApi.h"

#include <mutex>
#include <string>

struct sd_bus;
struct sd_bus_message;

namespace kelvara::web {

// The guard over the system bus (or the bus DBUS_SYSTEM_BUS_ADDRESS names), one connection for
// every serving thread, one call at a time, each bounded by a few seconds. A lost bus is opened
// again at the next call.
class GuardBusClient : public GuardApi {
 public:
  GuardBusClient();
  ~GuardBusClient() override;
  GuardBusClient(const GuardBusClient&) = delete;
  GuardBusClient& operator=(const GuardBusClient&) = delete;

  GuardAnswer check(const std::string& token) override;
  std::optional<GuardOverview> overview() override;
  std::optional<std::vector<GuardDay>> history(std::uint32_t days) override;
  GuardAnswer give(const std::string& token, std::uint32_t minutes) override;
  GuardAnswer refuse(const std::string& token) override;
  GuardAnswer pauseDay(const std::string& token) override;
  GuardAnswer resume() override;
  GuardAnswer setPlan(const std::string& token, std::uint32_t minutes,
                      const std::vector<std::uint32_t>& weekdays) override;
  GuardAnswer unpairToken(const std::string& token) override;

 private:
  // Under mutex_: the bus, opened when it is not.
  sd_bus* bus();
  sd_bus_message* newCall(const char* member);
  // Sends and unrefs request; the reply in *reply when asked for.
  GuardAnswer send(sd_bus_message* request, sd_bus_message** reply = nullptr);

  std::mutex mutex_;
  sd_bus* bus_ = nullptr;
  bool saidGone_ = false;
};

}  // namespace kelvara::web
