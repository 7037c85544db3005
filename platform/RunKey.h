#pragma once

#include <string>

namespace kelvara::platform {

// The machine-wide list of programs started at every log-on: named string values, each holding
// the path of a program.
class RunKey {
 public:
  virtual ~RunKey() = default;
  // Opens the list for full access, creating it when missing. A failed open is not reported:
  // the reads that follow find nothing and the writes fail.
  virtual void open() = 0;
  // A missing value reads as empty; a value that is not a string throws RunKeyError
  // (InvalidDataType).
  virtual std::string readString(const std::string& name) = 0;
  // Replaces any earlier value; throws RunKeyError (FailedToSetData) when the value was not set.
  virtual void writeString(const std::string& name, const std::string& value) = 0;
  // Deleting a missing value, or one that may not be deleted, reports nothing.
  virtual void deleteValue(const std::string& name) = 0;
  virtual void close() = 0;
};

}  // namespace kelvara::platform
