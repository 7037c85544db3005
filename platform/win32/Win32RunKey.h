#pragma once

#include "platform/RunKey.h"

namespace kelvara::platform {

// HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run in the 32-bit view, which both builds use.
// It is opened with the least rights each request needs: a standard user, and an administrator
// under UAC, may read the key but not write it.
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
  bool openForWriting();

  bool open_ = false;
  void* readKey_ = nullptr;   // HKEY with KEY_QUERY_VALUE
  void* writeKey_ = nullptr;  // HKEY with KEY_SET_VALUE, once a request needs it
};

}  // namespace kelvara::platform
