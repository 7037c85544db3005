#include "guard/linux/GuardDaemon.h"

#include "guard/GuardService.h"
#include "guard/linux/GuardBus.h"
#include "guard/linux/LogindSessions.h"
#include "guard/linux/SystemBus.h"

#include <signal.h>
#include <systemd/sd-daemon.h>
#include <time.h>

#include <cstring>
#include <ostream>
#include <string>

namespace kelvara::guard {

namespace {

constexpr std::uint64_t kSecondUs = 1'000'000;
// The second may come this much late, so that the system can wake for several timers at once.
constexpr std::uint64_t kAccuracyUs = 20'000;
constexpr std::int64_t kReconnectMs = 5000;

std::uint64_t monotonicUs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * kSecondUs + static_cast<std::uint64_t>(now.tv_nsec) / 1000;
}

}  // namespace

GuardDaemon::GuardDaemon(GuardService& service, GuardBus& bus, LogindSessions& sessions,
                         std::function<std::int64_t()> nowMs, std::function<void()> powerOff,
                         std::ostream& log)
    : service_(service),
      guardBus_(bus),
      sessions_(sessions),
      nowMs_(std::move(nowMs)),
      powerOff_(std::move(powerOff)),
      log_(log),
      busReport_(log) {}

GuardDaemon::~GuardDaemon() {
  guardBus_.detach();
  sessions_.detach();
  bus_ = sd_bus_flush_close_unref(bus_);
  timer_ = sd_event_source_unref(timer_);
  event_ = sd_event_unref(event_);
}

// A bus that went away (or never came) is connected again now and then; meanwhile the count goes
// on with the sessions logind last gave.
void GuardDaemon::keepTheBus() {
  if (bus_ != nullptr && sd_bus_is_open(bus_) > 0) return;
  if (bus_ != nullptr) {
    busReport_.set("the system bus went away: the sessions logind last gave still count");
    guardBus_.detach();
    sessions_.detach();
    bus_ = sd_bus_flush_close_unref(bus_);
  }
  if (nowMs_() < nextConnectMs_) return;
  nextConnectMs_ = nowMs_() + kReconnectMs;
  std::string problem;
  sd_bus* bus = openSystemBus(problem);
  int result = bus == nullptr ? -ENOTCONN : sd_bus_attach_event(bus, event_, SD_EVENT_PRIORITY_NORMAL);
  if (result >= 0) result = sessions_.attach(bus);
  if (result >= 0) result = guardBus_.attach(bus);
  if (result < 0) {
    busReport_.set(problem.empty() ? std::string("cannot use the system bus: ") + std::strerror(-result)
                                   : problem);
    guardBus_.detach();
    sessions_.detach();
    sd_bus_flush_close_unref(bus);
    return;
  }
  bus_ = bus;
  busReport_.clear();
}

void GuardDaemon::second() {
  keepTheBus();
  const GuardService::Verdict verdict = service_.tick(nowMs_(), sessions_.sessions());
  if (verdict.powerOff) {
    log_ << "kelvara-guard: time is up: powering off" << std::endl;
    powerOff_();
  }
  for (const auto& session : verdict.endSessions)
    sessions_.terminate(session);
  guardBus_.tick();
}

// Whole seconds after the start: a late wake-up does not push the later ones back, and a loop
// that was held up does not run the missed seconds one after the other (the count takes the time
// off from its own clock).
int GuardDaemon::onSecond(sd_event_source* source, std::uint64_t /*usec*/, void* self) {
  auto& daemon = *static_cast<GuardDaemon*>(self);
  daemon.second();
  daemon.nextUs_ += kSecondUs;
  if (const std::uint64_t now = monotonicUs(); daemon.nextUs_ <= now) daemon.nextUs_ = now + kSecondUs;
  sd_event_source_set_time(source, daemon.nextUs_);
  return sd_event_source_set_enabled(source, SD_EVENT_ONESHOT);
}

int GuardDaemon::run() {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigprocmask(SIG_BLOCK, &stops, nullptr);
  int result = sd_event_default(&event_);
  // With no handler, either signal ends the loop.
  if (result >= 0) result = sd_event_add_signal(event_, nullptr, SIGTERM, nullptr, nullptr);
  if (result >= 0) result = sd_event_add_signal(event_, nullptr, SIGINT, nullptr, nullptr);
  // Fed on every turn of the loop where systemd asks for it (WatchdogSec=).
  if (result >= 0) result = sd_event_set_watchdog(event_, 1);
  nextUs_ = monotonicUs() + kSecondUs;
  if (result >= 0)
    result = sd_event_add_time(event_, &timer_, CLOCK_MONOTONIC, nextUs_, kAccuracyUs, &GuardDaemon::onSecond,
                               this);
  if (result < 0) {
    log_ << "kelvara-guard: cannot set up its loop: " << std::strerror(-result) << std::endl;
    return 1;
  }
  // Ready, and the watchdog fed, before the first look at the store: whatever the store does,
  // the ledger's count is the day from the first second.
  sd_notify(0, "READY=1");
  service_.start();
  keepTheBus();
  result = sd_event_loop(event_);
  sd_notify(0, "STOPPING=1");
  if (result < 0) {
    log_ << "kelvara-guard: its loop ended: " << std::strerror(-result) << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace kelvara::guard
