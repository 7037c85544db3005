/*
 * Keeps each autostart value as one desktop entry file in the folder. Reading loads the file up to
 * a size limit and takes the program from its Exec; writing fills a temporary file and renames it
 * over the target. Unusable text and failed writes become a RunKeyError, while open and
 * deleteValue drop their errors.
 */
#include "platform/linux/LinuxRunKey.h"

#include "platform/RunKeyError.h"
#include "platform/linux/DesktopEntry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>

namespace kelvara::platform {

namespace {

// write may take only part of the text, so each round goes on from the first byte not yet written.
bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

// At most this much of an entry is read; a larger file is no entry we wrote.
constexpr std::size_t kLargestEntry = 64 * 1024;

enum class ReadResult { Read, Missing, TooLarge };

ReadResult readFile(const std::string& path, std::string& text) {
  // Without O_NONBLOCK, a FIFO at this name would hold the open until a writer came.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ReadResult::Missing;
  char buffer[4096];
  ReadResult result = ReadResult::Read;
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
    // Checked after each block, so a file of exactly 65536 bytes still passes and text never grows
    // far beyond that.
    if (text.size() > kLargestEntry) {
      result = ReadResult::TooLarge;
      break;
    }
  }
  ::close(fd);
  return result;
}

}  // namespace

std::string LinuxRunKey::entryPath(const std::string& name) const {
  return folder_ + "/" + name + ".desktop";
}

void LinuxRunKey::open() {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
}

std::string LinuxRunKey::readString(const std::string& name) {
  std::string text;
  switch (readFile(entryPath(name), text)) {
    case ReadResult::Missing:
      return {};
    case ReadResult::TooLarge:
      throw RunKeyError(RunKeyError::Kind::InvalidDataType, name);
    case ReadResult::Read:
      break;
  }
  const auto program = desktop_entry::programOf(text);
  if (!program) throw RunKeyError(RunKeyError::Kind::InvalidDataType, name);
  return *program;
}

void LinuxRunKey::writeString(const std::string& name, const std::string& value) {
  const auto entry = desktop_entry::forProgram(value);
  if (!entry) throw RunKeyError(RunKeyError::Kind::FailedToSetData, name);
  const std::string target = entryPath(name);
  // A name that does not end in ".desktop" is ignored by the session while it is being written.
  std::string temporary = folder_ + "/." + name + ".desktop.XXXXXX";
  // mkostemp puts the real name into the string's own buffer, which rename and unlink then use.
  // Being in the target's folder keeps the rename within one file system.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) throw RunKeyError(RunKeyError::Kind::FailedToSetData, name);
  // Every user's session reads the machine-wide entries.
  const bool written = ::fchmod(fd, 0644) == 0 && writeAll(fd, *entry) && ::fsync(fd) == 0;
  // close can report a late write error, so its result counts before the old entry is replaced.
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    throw RunKeyError(RunKeyError::Kind::FailedToSetData, name);
  }
  // Syncing the folder makes the rename itself last through a power loss. The entry is already in
  // place, so a failure here is not reported.
  const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
}

void LinuxRunKey::deleteValue(const std::string& name) {
  ::unlink(entryPath(name).c_str());
}

}  // namespace kelvara::platform
