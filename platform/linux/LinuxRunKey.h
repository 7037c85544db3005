#pragma once

#include "platform/RunKey.h"

namespace kelvara::platform {

// The machine-wide XDG autostart folder: the value "Name" is the desktop entry "Name.desktop",
// and its text is the program the entry's Exec starts.
class LinuxRunKey : public RunKey {
 public:
  explicit LinuxRunKey(std::string folder) : folder_(std::move(folder)) {}

  // Creates the folder when it is missing and we may.
  void open() override;
  // A missing or unreadable entry reads as empty; an entry without a usable Exec is not a string.
  std::string readString(const std::string& name) override;
  // Through a temporary file and a rename: a reader never sees half an entry.
  void writeString(const std::string& name, const std::string& value) override;
  void deleteValue(const std::string& name) override;
  void close() override {}

  std::string entryPath(const std::string& name) const;

 private:
  std::string folder_;
};

}  // namespace kelvara::platform
