#include "app/AutostartEntry.h"

#include "platform/FileSystem.h"
#include "platform/Processes.h"
#include "platform/RunKey.h"
#include "platform/RunKeyError.h"

namespace kelvara {

namespace {

// Closes the key however the step ends.
class OpenRunKey {
 public:
  explicit OpenRunKey(platform::RunKey& key) : key_(key) { key_.open(); }
  ~OpenRunKey() { key_.close(); }
  OpenRunKey(const OpenRunKey&) = delete;
  OpenRunKey& operator=(const OpenRunKey&) = delete;

 private:
  platform::RunKey& key_;
};

}  // namespace

AutostartEntry::AutostartEntry(platform::RunKey& runKey, platform::Processes& processes,
                               platform::FileSystem& files, std::string ownFileName)
    : runKey_(runKey), processes_(processes), files_(files), ownFileName_(std::move(ownFileName)) {}

void AutostartEntry::Act_registrykey() {
  const OpenRunKey key(runKey_);
  const std::string previous = runKey_.readString(kPreviousRunValue);
  if (!previous.empty()) retire(previous);
  // Rewriting an unchanged value would fail for every user who may not write the list.
  const std::string own = processes_.ownExecutablePath();
  if (!ownValueIs(own)) runKey_.writeString(kOwnRunValue, own);
  runKey_.deleteValue(kPreviousRunValue);
}

void AutostartEntry::retire(const std::string& previousPath) {
  const auto separator = previousPath.rfind(processes_.pathSeparator());
  const std::string imageName =
      separator == std::string::npos ? previousPath : previousPath.substr(separator + 1);
  if (imageName != ownFileName_) processes_.terminateByImageName(imageName);
  // A file that is missing or still in use stays; nothing is reported.
  files_.removeFile(previousPath);
}

bool AutostartEntry::ownValueIs(const std::string& path) {
  try {
    return runKey_.readString(kOwnRunValue) == path;
  } catch (const platform::RunKeyError&) {
    return false;  // an unreadable own value is replaced
  }
}

}  // namespace kelvara
