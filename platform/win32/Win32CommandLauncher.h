#pragma once

#include "platform/CommandLauncher.h"

#include <string>
#include <string_view>

namespace kelvara::platform {

// CreateProcessW with no window and SW_HIDE, not waited for. The program is an absolute path, or
// a bare file name such as shutdown.exe that is taken from the system folder; the search path and
// the current folder are never consulted, and anything else is not started.
class Win32CommandLauncher : public CommandLauncher {
 public:
  // The system folder as GetSystemDirectoryW reports it.
  Win32CommandLauncher();
  explicit Win32CommandLauncher(std::string systemFolder);

  void startHidden(const std::vector<std::string>& commandLine) override;

  // The full path the program of a command line resolves to; empty when it must not be started.
  std::wstring programPath(const std::string& program) const;
  // The command line text whose arguments the Microsoft C runtime parses back unchanged.
  static std::wstring commandLineText(const std::wstring& program, const std::vector<std::string>& arguments);
  static std::wstring quoteArgument(std::wstring_view argument);

 private:
  std::wstring systemFolder_;
};

}  // namespace kelvara::platform
