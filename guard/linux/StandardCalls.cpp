#include "guard/linux/StandardCalls.h"

#include <systemd/sd-id128.h>

#include <cstring>
#include <utility>
#include <vector>

namespace kelvara::guard {

namespace {

constexpr const char* kPeer = "org.freedesktop.DBus.Peer";
constexpr const char* kIntrospectable = "org.freedesktop.DBus.Introspectable";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

constexpr const char* kHead =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node>\n"
    " <interface name=\"org.freedesktop.DBus.Peer\">\n"
    "  <method name=\"Ping\"/>\n"
    "  <method name=\"GetMachineId\">\n"
    "   <arg type=\"s\" name=\"machine_uuid\" direction=\"out\"/>\n"
    "  </method>\n"
    " </interface>\n"
    " <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "  <method name=\"Introspect\">\n"
    "   <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
    "  </method>\n"
    " </interface>\n"
    " <interface name=\"org.freedesktop.DBus.Properties\">\n"
    "  <method name=\"Get\">\n"
    "   <arg name=\"interface_name\" direction=\"in\" type=\"s\"/>\n"
    "   <arg name=\"property_name\" direction=\"in\" type=\"s\"/>\n"
    "   <arg name=\"value\" direction=\"out\" type=\"v\"/>\n"
    "  </method>\n"
    "  <method name=\"GetAll\">\n"
    "   <arg name=\"interface_name\" direction=\"in\" type=\"s\"/>\n"
    "   <arg name=\"props\" direction=\"out\" type=\"a{sv}\"/>\n"
    "  </method>\n"
    "  <method name=\"Set\">\n"
    "   <arg name=\"interface_name\" direction=\"in\" type=\"s\"/>\n"
    "   <arg name=\"property_name\" direction=\"in\" type=\"s\"/>\n"
    "   <arg name=\"value\" direction=\"in\" type=\"v\"/>\n"
    "  </method>\n"
    "  <signal name=\"PropertiesChanged\">\n"
    "   <arg type=\"s\" name=\"interface_name\"/>\n"
    "   <arg type=\"a{sv}\" name=\"changed_properties\"/>\n"
    "   <arg type=\"as\" name=\"invalidated_properties\"/>\n"
    "  </signal>\n"
    " </interface>\n";

// The length of the complete type that starts at at: "a{sv}", "(ss)", "u"; 0 for none.
std::size_t typeLength(const std::string& signature, std::size_t at) {
  if (at >= signature.size()) return 0;
  const char first = signature[at];
  if (first == 'a') {
    const std::size_t element = typeLength(signature, at + 1);
    return element == 0 ? 0 : 1 + element;
  }
  if (first != '(' && first != '{') return 1;
  const char last = first == '(' ? ')' : '}';
  std::size_t next = at + 1;
  while (next < signature.size() && signature[next] != last) {
    const std::size_t inner = typeLength(signature, next);
    if (inner == 0) return 0;
    next += inner;
  }
  return next < signature.size() ? next - at + 1 : 0;
}

std::vector<std::string> typesOf(const char* signature) {
  std::vector<std::string> types;
  const std::string all = signature == nullptr ? "" : signature;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t length = typeLength(all, at);
    if (length == 0) break;
    types.push_back(all.substr(at, length));
    at += length;
  }
  return types;
}

void addArguments(std::string& xml, const char* signature, const char* direction) {
  for (const auto& type : typesOf(signature)) {
    xml += "   <arg type=\"" + type + "\"";
    if (direction != nullptr) xml += std::string(" direction=\"") + direction + "\"";
    xml += "/>\n";
  }
}

// The next part of path below parent, if parent is above it: "org" of "/org/kelvara/Guard" below "/".
std::string childBelow(const std::string& path, const std::string& parent) {
  const std::string prefix = parent == "/" ? "/" : parent + "/";
  if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) return "";
  const std::string rest = path.substr(prefix.size());
  return rest.substr(0, rest.find('/'));
}

bool is(const char* text, const char* expected) {
  return text != nullptr && std::strcmp(text, expected) == 0;
}

}  // namespace

StandardCalls::StandardCalls(std::string path, std::string interface, const sd_bus_vtable* vtable)
    : path_(std::move(path)), interface_(std::move(interface)), introspection_(kHead) {
  introspection_ += " <interface name=\"" + interface_ + "\">\n";
  for (const sd_bus_vtable* entry = vtable + 1; entry->type != _SD_BUS_VTABLE_END; ++entry) {
    if (entry->type == _SD_BUS_VTABLE_METHOD) {
      members_[entry->x.method.member] =
          entry->x.method.signature == nullptr ? "" : entry->x.method.signature;
      introspection_ += std::string("  <method name=\"") + entry->x.method.member + "\">\n";
      addArguments(introspection_, entry->x.method.signature, "in");
      addArguments(introspection_, entry->x.method.result, "out");
      introspection_ += "  </method>\n";
    } else if (entry->type == _SD_BUS_VTABLE_SIGNAL) {
      introspection_ += std::string("  <signal name=\"") + entry->x.signal.member + "\">\n";
      addArguments(introspection_, entry->x.signal.signature, nullptr);
      introspection_ += "  </signal>\n";
    }
  }
  introspection_ += " </interface>\n</node>\n";
}

bool StandardCalls::own(sd_bus_message* call) const {
  const char* member = sd_bus_message_get_member(call);
  if (member == nullptr || !is(sd_bus_message_get_path(call), path_.c_str()) ||
      !is(sd_bus_message_get_interface(call), interface_.c_str()))
    return false;
  const auto found = members_.find(member);
  const char* signature = sd_bus_message_get_signature(call, true);
  return found != members_.end() && signature != nullptr && found->second == signature;
}

int StandardCalls::answer(sd_bus_message* call, sd_bus_error* error) const {
  const std::string path = sd_bus_message_get_path(call) == nullptr ? "" : sd_bus_message_get_path(call);
  const char* interface = sd_bus_message_get_interface(call);
  const char* member = sd_bus_message_get_member(call);
  int result = 0;
  if (is(interface, kPeer) && is(member, "Ping")) {
    result = sd_bus_reply_method_return(call, "");
  } else if (is(interface, kPeer) && is(member, "GetMachineId")) {
    sd_id128_t id;
    result = sd_id128_get_machine(&id);
    char text[SD_ID128_STRING_MAX];
    if (result >= 0) result = sd_bus_reply_method_return(call, "s", sd_id128_to_string(id, text));
  } else if (path != path_ && childBelow(path_, path).empty()) {
    return sd_bus_error_setf(error, SD_BUS_ERROR_UNKNOWN_OBJECT, "Unknown object '%s'.", path.c_str());
  } else if (is(interface, kIntrospectable) && is(member, "Introspect")) {
    // Above the object: the standard interfaces, and the next part of the way down to it.
    const std::string xml =
        path == path_ ? introspection_
                      : std::string(kHead) + " <node name=\"" + childBelow(path_, path) + "\"/>\n</node>\n";
    result = sd_bus_reply_method_return(call, "s", xml.c_str());
  } else if (path == path_ && is(interface, kProperties) && is(member, "GetAll")) {
    // The object has no properties.
    sd_bus_message* reply = nullptr;
    result = sd_bus_message_new_method_return(call, &reply);
    if (result >= 0) result = sd_bus_message_append(reply, "a{sv}", 0);
    if (result >= 0) result = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
  } else if (path == path_ && is(interface, interface_.c_str()) && member != nullptr &&
             members_.count(member) != 0) {
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS,
                             "Invalid arguments to call %s.%s(), expecting '%s'.", interface, member,
                             members_.at(member).c_str());
  } else if (path == path_ && is(interface, kProperties) && (is(member, "Get") || is(member, "Set"))) {
    return sd_bus_error_set(error, SD_BUS_ERROR_UNKNOWN_PROPERTY, "This object has no properties.");
  } else {
    return sd_bus_error_setf(error, SD_BUS_ERROR_UNKNOWN_METHOD, "Unknown method %s or interface %s.",
                             member == nullptr ? "" : member, interface == nullptr ? "" : interface);
  }
  return result < 0 ? result : 1;
}

}  // namespace kelvara::guard
