#pragma once

#include "platform/RunKey.h"
#include "platform/RunKeyError.h"

#include <map>
#include <string>
#include <vector>

namespace kelvara::test {

// Values in memory; every request is recorded in order ("open", "read Zarvel",
// "write Zarvel2=/path", "delete Zarvel", "close").
class FakeRunKey : public platform::RunKey {
 public:
  struct Value {
    std::string text;
    bool isString = true;
  };

  void open() override { calls.push_back("open"); }
  std::string readString(const std::string& name) override {
    calls.push_back("read " + name);
    const auto found = values.find(name);
    if (found == values.end()) return {};
    if (!found->second.isString)
      throw platform::RunKeyError(platform::RunKeyError::Kind::InvalidDataType, name);
    return found->second.text;
  }
  void writeString(const std::string& name, const std::string& value) override {
    calls.push_back("write " + name + "=" + value);
    if (!writable) throw platform::RunKeyError(platform::RunKeyError::Kind::FailedToSetData, name);
    values[name] = {value};
  }
  void deleteValue(const std::string& name) override {
    calls.push_back("delete " + name);
    if (writable) values.erase(name);
  }
  void close() override { calls.push_back("close"); }

  // The string values, for comparing the whole key at once.
  std::map<std::string, std::string> strings() const {
    std::map<std::string, std::string> result;
    for (const auto& [name, value] : values)
      result[name] = value.text;
    return result;
  }

  std::map<std::string, Value> values;
  bool writable = true;  // false: a user who may not write the machine-wide list
  std::vector<std::string> calls;
};

}  // namespace kelvara::test
