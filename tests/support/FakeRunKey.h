#pragma once

#include "platform/RunKey.h"
#include "platform/RunKeyError.h"

#include <map>
#include <string>
#include <vector>

namespace kelvara::test {

// Values in memory; every request is recorded in order ("open", "read Zarvel",
// "write Zarvel2=/path", "delete Zarvel", "close"). It refuses what the real key refuses: nothing
// is read or written while it is closed, a key that may not be read reads as empty, and one that
// may not be written keeps its values and can still be read.
class FakeRunKey : public platform::RunKey {
 public:
  struct Value {
    std::string text;
    bool isString = true;
  };

  void open() override {
    calls.push_back("open");
    open_ = true;
  }
  std::string readString(const std::string& name) override {
    calls.push_back("read " + name);
    const auto found = values.find(name);
    if (!open_ || !readable || found == values.end()) return {};
    if (!found->second.isString)
      throw platform::RunKeyError(platform::RunKeyError::Kind::InvalidDataType, name);
    return found->second.text;
  }
  void writeString(const std::string& name, const std::string& value) override {
    calls.push_back("write " + name + "=" + value);
    if (!open_ || !writable) throw platform::RunKeyError(platform::RunKeyError::Kind::FailedToSetData, name);
    values[name] = {value};
  }
  void deleteValue(const std::string& name) override {
    calls.push_back("delete " + name);
    if (open_ && readable && writable) values.erase(name);
  }
  void close() override {
    calls.push_back("close");
    open_ = false;
  }

  // The string values, for comparing the whole key at once.
  std::map<std::string, std::string> strings() const {
    std::map<std::string, std::string> result;
    for (const auto& [name, value] : values)
      result[name] = value.text;
    return result;
  }

  std::map<std::string, Value> values;
  bool readable = true;  // false: a list whose rights deny even reading it
  bool writable = true;  // false: a user who may not write the machine-wide list
  std::vector<std::string> calls;

 private:
  bool open_ = false;
};

}  // namespace kelvara::test
