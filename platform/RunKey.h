#pragma once

#include <string>

namespace kelvara::platform {

// The machine-wide list of programs started at every log-on: named string values, each holding
// the path of a program.
class RunKey {
 public:
  virtual ~RunKey() = default;
  // Opens the list for reading only: most users may read it but not write it. A failed open is
  // not reported: the reads that follow find nothing.
  virtual void open() = 0;
  // A missing value reads as empty; a value that is not a string throws RunKeyError
  // (InvalidDataType).
  virtual std::string readString(const std::string& name) = 0;
  // Asks for the right to write only now, creating the list when missing, and replaces any earlier
  // value; throws RunKeyError (FailedToSetData) when the value was not set.
  virtual void writeString(const std::string& name, const std::string& value) = 0;
  // A missing value is left alone without asking for the right to write; a value that may not be
  // deleted stays. Neither is reported.
  virtual void deleteValue(const std::string& name) = 0;
  virtual void close() = 0;
};

}  // namespace kelvara::platform
