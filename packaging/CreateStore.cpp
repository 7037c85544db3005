// Creates the shared settings store in the data folder argv[1] (<common app data>/Quillmar) with
// the program's own code, as the installation's user: a store that root creates belongs to no
// user who logs on. A store with content is left exactly as it is.
#include "BuildSettings.h"
#include "budget/PasswordHash.h"
#include "budget/SettingsStore.h"
#include "packaging/UnshownText.h"
#include "platform/linux/LinuxCalendar.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxKnownFolders.h"
#include "platform/linux/OpenSslCrypto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

constexpr const char* kFolderName = "Quillmar";

[[noreturn]] void failOn(const std::string& path, const char* what) {
  const std::string reason = std::strerror(errno);
  throw std::runtime_error(path + ": " + what + ": " + reason);
}

// What a name in the data folder is, without following a link: users can plant anything there.
enum class Found { Nothing, EmptyFile, FileWithContent, SomethingElse };

Found lookAt(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return Found::Nothing;
    failOn(path, "cannot look at it");
  }
  if (!S_ISREG(info.st_mode)) return Found::SomethingElse;
  return info.st_size == 0 ? Found::EmptyFile : Found::FileWithContent;
}

void removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) failOn(path, "cannot remove it");
}

// The empty journal the store keeps between writes, ours like the store.
void createJournal(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return;
    failOn(path, "cannot create it");
  }
  ::close(fd);
}

// A regular file of ours (not a link), mode 0666.
void checkShared(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) failOn(path, "not there after its creation");
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 07777) != 0666)
    throw std::runtime_error(path + ": not a file of ours with mode 0666 after its creation");
}

void createStore(const std::string& commonAppData) {
  namespace platform = kelvara::platform;
  namespace build = kelvara::build;
  platform::LinuxKnownFolders folders(commonAppData);
  platform::LinuxFileSystem files;
  platform::LinuxCalendar calendar;
  platform::OpenSslCrypto crypto;
  const kelvara::PasswordHash passwordHash(crypto);
  kelvara::packaging::UnshownText display;
  kelvara::packaging::UnshownText budgetField;
  kelvara::SettingsStore store(folders, files, calendar, crypto, passwordHash,
                               {build::kStorePassword, build::kInitialPassword}, display, budgetField);
  store.prepare();
  store.close();
}

int run(const std::string& dataFolder) {
  const auto slash = dataFolder.find_last_of('/');
  const std::string name = slash == std::string::npos ? dataFolder : dataFolder.substr(slash + 1);
  if (name != kFolderName)
    throw std::runtime_error(dataFolder + ": the data folder's name is " + kFolderName);
  const std::string commonAppData =
      slash == std::string::npos ? "." : (slash == 0 ? "" : dataFolder.substr(0, slash));
  struct stat folder {};
  if (::stat(dataFolder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
    throw std::runtime_error(dataFolder + ": no such folder");

  const std::string storePath = dataFolder + "/set.sdb";
  const std::string journalPath = storePath + "-journal";
  switch (lookAt(storePath)) {
    case Found::FileWithContent:
      std::cout << "Kelvara: kept the settings store " << storePath << "\n";
      return 0;
    case Found::SomethingElse:
      throw std::runtime_error(storePath + ": not a regular file; left as it is, no store created");
    case Found::EmptyFile:
      // An empty file is no store; the new one must not keep the empty file's owner.
      removeFile(storePath);
      break;
    case Found::Nothing:
      break;
  }
  // A journal without its store belongs to no store; one of ours replaces it.
  switch (lookAt(journalPath)) {
    case Found::SomethingElse:
      throw std::runtime_error(journalPath + ": not a regular file; left as it is, no store created");
    case Found::EmptyFile:
    case Found::FileWithContent:
      removeFile(journalPath);
      break;
    case Found::Nothing:
      break;
  }
  createStore(commonAppData);
  createJournal(journalPath);
  kelvara::platform::LinuxFileSystem().shareWithAllUsers(journalPath);
  checkShared(storePath);
  checkShared(journalPath);
  if (lookAt(storePath) != Found::FileWithContent)
    throw std::runtime_error(storePath + ": still empty after its creation");
  std::cout << "Kelvara: new settings store " << storePath << "\n";
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " DATA-FOLDER\n";
    return 2;
  }
  std::string dataFolder = argv[1];
  while (dataFolder.size() > 1 && dataFolder.back() == '/')
    dataFolder.pop_back();
  try {
    return run(dataFolder);
  } catch (const std::exception& error) {
    std::cerr << "Kelvara: " << error.what() << "\n";
    return 1;
  }
}
