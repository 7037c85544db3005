#pragma once

#include <string>

namespace kelvara {

namespace platform {
class FileSystem;
class Processes;
class RunKey;
}  // namespace platform

inline constexpr const char* kOwnRunValue = "Zarvel2";
inline constexpr const char* kPreviousRunValue = "Zarvel";

// Starts the program at every log-on and retires the previous version, which registered itself
// under another value name.
class AutostartEntry {
 public:
  // ownFileName is the executable file name of this version ("Zarvel2.exe" on Windows).
  AutostartEntry(platform::RunKey& runKey, platform::Processes& processes, platform::FileSystem& files,
                 std::string ownFileName);

  // Throws RunKeyError when the previous value is not a string or the own value cannot be set.
  void Act_registrykey();

 private:
  void retire(const std::string& previousPath);
  bool ownValueIs(const std::string& path);

  platform::RunKey& runKey_;
  platform::Processes& processes_;
  platform::FileSystem& files_;
  std::string ownFileName_;
};

}  // namespace kelvara
