#pragma once

#include "platform/RunKey.h"

namespace kelvara::platform {

// HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run in the 32-bit view, which both builds use.
// A path with spaces is stored quoted, so that the shell cannot start a program named by its
// first words; it reads back unquoted, so that callers compare plain paths.
class Win32RunKey : public RunKey {
 public:
  Win32RunKey() = default;
  ~Win32RunKey() override;
  Win32RunKey(const Win32RunKey&) = delete;
  Win32RunKey& operator=(const Win32RunKey&) = delete;

  void open() override;
  std::string readString(const std::string& name) override;
  void writeString(const std::string& name, const std::string& value) override;
  void deleteValue(const std::string& name) override;
  void close() override;

  static std::string quoted(const std::string& path);
  static std::string unquoted(const std::string& value);

 private:
  void* key_ = nullptr;  // HKEY
};

}  // namespace kelvara::platform
