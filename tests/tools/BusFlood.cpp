// Floods the guard on a bus with one method's calls, as a hostile account would: many connections,
// each with many calls in flight, a new call sent as each answer comes. With --churn a connection
// is closed once its calls are answered and a new one opened, so that each call may come from a
// name the guard has not seen. Runs until SIGTERM or SIGINT, then prints how the calls were
// answered, one "name count" a line.
//
//   kelvara_bus_flood --address ADDRESS --method NAME [--connections N] [--depth N] [--churn]

#include <sys/prctl.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kGuard = "org.kelvara.Guard";
constexpr const char* kPath = "/org/kelvara/Guard";

struct Flood;

struct Connection {
  Flood* flood = nullptr;
  sd_bus* bus = nullptr;
  int inFlight = 0;
};

struct Flood {
  std::string address;
  std::string method;
  int connections = 200;
  int depth = 120;
  bool churn = false;
  sd_event* event = nullptr;
  std::vector<std::unique_ptr<Connection>> open;
  std::map<std::string, long> answers;
  bool ending = false;
};

void sendOne(Connection& connection);
void reopen(Connection& connection);

int onReply(sd_bus_message* reply, void* data, sd_bus_error* /*error*/) {
  auto& connection = *static_cast<Connection*>(data);
  Flood& flood = *connection.flood;
  const sd_bus_error* failed = sd_bus_message_get_error(reply);
  ++flood.answers[failed != nullptr ? failed->name : "answered"];
  --connection.inFlight;
  if (flood.ending) return 0;
  if (!flood.churn) {
    sendOne(connection);
  } else if (connection.inFlight == 0) {
    reopen(connection);
  }
  return 0;
}

// The method's arguments as a child's account would send them: wrong passwords, a budget that gives time.
int append(sd_bus_message* call, const std::string& method) {
  if (method == "org.freedesktop.DBus.Properties.GetAll") return sd_bus_message_append(call, "s", kGuard);
  if (method == "Saved") return sd_bus_message_append(call, "sss", "1", "999:00", "");
  if (method == "Check" || method == "Pause" || method == "Refuse" || method == "PauseDay" ||
      method == "Pairings")
    return sd_bus_message_append(call, "s", "1");
  if (method == "SetPassword") return sd_bus_message_append(call, "ss", "1", "1234");
  if (method == "Give") return sd_bus_message_append(call, "su", "1", 5u);
  if (method == "History") return sd_bus_message_append(call, "u", 400u);
  if (method == "SetPlan")
    return sd_bus_message_append(call, "suau", "1", 999u, 7, 1u, 2u, 3u, 4u, 5u, 6u, 7u);
  if (method == "Exempt" || method == "Limit") return sd_bus_message_append(call, "ss", "1", "nobody");
  if (method == "Pair") return sd_bus_message_append(call, "ss", "1", "phone");
  if (method == "Unpair") return sd_bus_message_append(call, "ss", "1", "00000000");
  return 0;  // Today, Ask, Status, Overview, Plan, Resume, Introspect, Ping, ...: no arguments
}

void sendOne(Connection& connection) {
  sd_bus_message* call = nullptr;
  // "Interface.Member" for a method of another interface than the guard's (the bus's standard ones).
  const std::string& method = connection.flood->method;
  const auto dot = method.rfind('.');
  const std::string interface = dot == std::string::npos ? kGuard : method.substr(0, dot);
  const std::string member = dot == std::string::npos ? method : method.substr(dot + 1);
  int result =
      sd_bus_message_new_method_call(connection.bus, &call, kGuard, kPath, interface.c_str(), member.c_str());
  if (result >= 0) result = sd_bus_message_set_auto_start(call, 0);
  if (result >= 0) result = append(call, method);
  if (result >= 0) result = sd_bus_call_async(connection.bus, nullptr, call, &onReply, &connection, 0);
  sd_bus_message_unref(call);
  if (result < 0) {
    ++connection.flood->answers[std::string("not sent: ") + std::strerror(-result)];
    return;
  }
  ++connection.inFlight;
}

// A connection on the bus, its Hello answered; false when the bus refused it (its limits).
bool connect(Connection& connection) {
  Flood& flood = *connection.flood;
  sd_bus* bus = nullptr;
  int result = sd_bus_new(&bus);
  if (result >= 0) result = sd_bus_set_address(bus, flood.address.c_str());
  if (result >= 0) result = sd_bus_set_bus_client(bus, 1);
  if (result >= 0) result = sd_bus_start(bus);
  const char* unique = nullptr;
  if (result >= 0) result = sd_bus_get_unique_name(bus, &unique);
  if (result >= 0) result = sd_bus_attach_event(bus, flood.event, 0);
  if (result < 0) {
    ++flood.answers[std::string("no connection: ") + std::strerror(-result)];
    sd_bus_flush_close_unref(bus);
    return false;
  }
  connection.bus = bus;
  connection.inFlight = 0;
  for (int i = 0; i < flood.depth; ++i)
    sendOne(connection);
  return true;
}

int onRetry(sd_event_source* /*source*/, std::uint64_t /*usec*/, void* data) {
  reopen(*static_cast<Connection*>(data));
  return 0;
}

// A bus that refuses a new connection (its limits) is asked again a moment later.
void reopen(Connection& connection) {
  if (connection.bus != nullptr) {
    // The answers are all in: nothing is pending on the old connection.
    sd_bus_detach_event(connection.bus);
    connection.bus = sd_bus_flush_close_unref(connection.bus);
  }
  if (!connect(connection))
    sd_event_add_time_relative(connection.flood->event, nullptr, CLOCK_MONOTONIC, 10000, 0, &onRetry,
                               &connection);
}

int onSignal(sd_event_source* source, const struct signalfd_siginfo* /*info*/, void* data) {
  auto& flood = *static_cast<Flood*>(data);
  flood.ending = true;
  return sd_event_exit(sd_event_source_get_event(source), 0);
}

}  // namespace

int main(int argc, char** argv) {
  Flood flood;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const bool valued = i + 1 < argc;
    if (word == "--address" && valued) {
      flood.address = argv[++i];
    } else if (word == "--method" && valued) {
      flood.method = argv[++i];
    } else if (word == "--connections" && valued) {
      flood.connections = std::atoi(argv[++i]);
    } else if (word == "--depth" && valued) {
      flood.depth = std::atoi(argv[++i]);
    } else if (word == "--churn") {
      flood.churn = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s --address ADDRESS --method NAME [--connections N] [--depth N] [--churn]\n",
                   argv[0]);
      return 2;
    }
  }
  if (flood.address.empty() || flood.method.empty() || flood.connections < 1 || flood.depth < 1) {
    std::fprintf(stderr, "%s: an address, a method, and at least one connection and one call\n", argv[0]);
    return 2;
  }
  // Runs as another account (setpriv), which clears what the rig asked: ends with the test anyway.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  if (sd_event_new(&flood.event) < 0) return 1;
  sd_event_add_signal(flood.event, nullptr, SIGTERM, &onSignal, &flood);
  sd_event_add_signal(flood.event, nullptr, SIGINT, &onSignal, &flood);
  for (int i = 0; i < flood.connections; ++i) {
    auto connection = std::make_unique<Connection>();
    connection->flood = &flood;
    if (connect(*connection)) flood.open.push_back(std::move(connection));
  }
  std::printf("connected %zu\n", flood.open.size());
  std::fflush(stdout);
  sd_event_loop(flood.event);
  for (auto& connection : flood.open) {
    if (connection->bus == nullptr) continue;
    sd_bus_detach_event(connection->bus);
    sd_bus_close_unref(connection->bus);
  }
  for (const auto& [name, count] : flood.answers)
    std::printf("%s %ld\n", name.c_str(), count);
  sd_event_unref(flood.event);
  return 0;
}
