#include "app/AutostartEntry.h"
#include "platform/RunKeyError.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxProcesses.h"
#include "platform/linux/LinuxRunKey.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace kelvara::test {
namespace {

namespace fs = std::filesystem;
using platform::RunKeyError;
using namespace std::chrono_literals;

std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// desktop-file-validate's verdict: empty when it has nothing to say.
std::string validate(const std::string& path) {
  const std::string command = "/usr/bin/desktop-file-validate '" + path + "' 2>&1";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
      output += buffer;
    if (::pclose(pipe) != 0 && output.empty()) output = "failed";
  }
  return output;
}

RunKeyError::Kind errorKindOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const RunKeyError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "no RunKeyError";
  return {};
}

class AutostartFolder : public ::testing::Test {
 protected:
  TempDir dir;
  std::string folder = dir.path() + "/etc/xdg/autostart";
  platform::LinuxRunKey key{folder};
};

// Paths of every awkward kind, as the running executable's path might be.
class ExecPath : public AutostartFolder, public ::testing::WithParamInterface<const char*> {};

TEST_P(ExecPath, IsOneArgumentOfAValidEntryAndReadsBackUnchanged) {
  const std::string path = GetParam();
  key.open();
  key.writeString("Zarvel2", path);

  EXPECT_EQ(key.readString("Zarvel2"), path);
  const std::string entry = key.entryPath("Zarvel2");
  EXPECT_EQ(validate(entry), "") << readText(entry);
  struct stat file {};
  ASSERT_EQ(::stat(entry.c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 07777, 0644u) << "every user's session reads it";
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
      << "no temporary file left";
}

INSTANTIATE_TEST_SUITE_P(Linux, ExecPath,
                         ::testing::Values("/usr/bin/Zarvel2", "/opt/Kelvara Family/bin/Zarvel2",
                                           "/opt/it's \"quoted\"/Zarvel2", "/opt/100%/%f %U/%%/Zarvel2",
                                           "/opt/back\\slash\\/\\\\/Zarvel2\\",
                                           "/opt/$HOME/`id`/$(id)/Zarvel2",
                                           "/opt/new\nline/tab\there/cr\r/Zarvel2", "/opt/家长控制/Zarvel2",
                                           "/opt/semi;colon=#hash[group]~&|<>*?/Zarvel2", " /leading space"));

TEST_F(AutostartFolder, ExecIsQuotedByTheFormatsRules) {
  struct Case {
    const char* path;
    const char* exec;
  };
  for (const Case& c :
       {Case{"/usr/bin/Zarvel2", R"("/usr/bin/Zarvel2")"}, Case{"/opt/a b/Zarvel2", R"("/opt/a b/Zarvel2")"},
        Case{"/opt/a\\b", R"("/opt/a\\\\b")"}, Case{"/opt/$x", R"("/opt/\\$x")"},
        Case{"/opt/\"x\"", R"("/opt/\\"x\\"")"}, Case{"/opt/`x`", R"("/opt/\\`x\\`")"},
        Case{"/opt/50%", R"("/opt/50%%")"}, Case{"/opt/a\nb", R"("/opt/a\nb")"}})
    EXPECT_EQ(platform::desktop_entry::execArgument(c.path), c.exec) << c.path;
}

TEST_F(AutostartFolder, TheWrittenEntryStartsKelvara) {
  key.open();
  key.writeString("Zarvel2", "/usr/bin/Zarvel2");
  EXPECT_EQ(readText(folder + "/Zarvel2.desktop"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Kelvara\n"
            "Comment=Daily time limit for this computer\n"
            "Exec=\"/usr/bin/Zarvel2\"\n"
            "Icon=kelvara\n"
            "Categories=Utility;\n");
}

TEST_F(AutostartFolder, APathNoEntryCanHoldIsNotWritten) {
  key.open();
  for (const char* path : {"", "/opt/bell\a/Zarvel2", "/opt/\x1b[0m/Zarvel2", "/opt/latin1-\xe9/Zarvel2",
                           "/opt/overlong-\xc0\xaf/Zarvel2"}) {
    EXPECT_EQ(errorKindOf([&] { key.writeString("Zarvel2", path); }), RunKeyError::Kind::FailedToSetData);
    EXPECT_FALSE(fs::exists(folder + "/Zarvel2.desktop"));
  }
}

TEST_F(AutostartFolder, AWriteThatFailsLeavesNothingBehind) {
  writeText(dir.path() + "/file", "");
  platform::LinuxRunKey underAFile(dir.path() + "/file/autostart");
  underAFile.open();
  try {
    underAFile.writeString("Zarvel2", "/usr/bin/Zarvel2");
    FAIL() << "no error";
  } catch (const RunKeyError& error) {
    EXPECT_STREQ(error.what(), "Failed to set data for 'Zarvel2'");
  }
}

TEST_F(AutostartFolder, AUserWhoMayNotWriteTheFolderCannotSetTheValue) {
  key.open();
  key.writeString("Zarvel2", "/old/Zarvel2");
  // Root may write any folder: then the attempt runs as another user.
  const bool root = ::geteuid() == 0;
  ::chmod(dir.path().c_str(), 0755);
  ::chmod(folder.c_str(), root ? 0755 : 0555);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    try {
      platform::LinuxRunKey asUser(folder);
      asUser.open();
      if (asUser.readString("Zarvel2") != "/old/Zarvel2") ::_exit(4);
      asUser.writeString("Zarvel2", "/usr/bin/Zarvel2");
    } catch (const RunKeyError& error) {
      ::_exit(error.kind() == RunKeyError::Kind::FailedToSetData ? 0 : 5);
    }
    ::_exit(6);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::chmod(folder.c_str(), 0755);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_EQ(key.readString("Zarvel2"), "/old/Zarvel2");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(AutostartFolder, OpenCreatesTheFolderAndDeletingAMissingValueIsQuiet) {
  EXPECT_FALSE(fs::exists(folder));
  key.open();
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(key.readString("Zarvel"), "");
  key.deleteValue("Zarvel");
  key.writeString("Zarvel", "/opt/zarvel/Zarvel");
  key.deleteValue("Zarvel");
  EXPECT_FALSE(fs::exists(folder + "/Zarvel.desktop"));
  key.close();
}

// Entries that other hands wrote, for example the previous version's.
struct ReadCase {
  const char* name;
  const char* text;
  const char* program;  // nullptr: not a usable entry
};

class ReadEntry : public AutostartFolder, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadEntry, TheProgramOrInvalidDataType) {
  const ReadCase& c = GetParam();
  key.open();
  writeText(folder + "/Zarvel.desktop", c.text);
  if (c.program) {
    EXPECT_EQ(key.readString("Zarvel"), c.program);
  } else {
    try {
      key.readString("Zarvel");
      FAIL() << "read as " << key.readString("Zarvel");
    } catch (const RunKeyError& error) {
      EXPECT_EQ(error.kind(), RunKeyError::Kind::InvalidDataType);
      EXPECT_STREQ(error.what(), "Invalid data type for 'Zarvel'");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Linux, ReadEntry,
    ::testing::Values(
        ReadCase{"Plain", "[Desktop Entry]\nType=Application\nExec=/opt/zarvel/Zarvel\n",
                 "/opt/zarvel/Zarvel"},
        ReadCase{"WithArguments", "[Desktop Entry]\nExec=/opt/zarvel/Zarvel --quiet %U\n",
                 "/opt/zarvel/Zarvel"},
        ReadCase{"Quoted", "[Desktop Entry]\nExec=\"/opt/My Apps/Zarvel\" -x\n", "/opt/My Apps/Zarvel"},
        ReadCase{"SingleBackslashQuoting", "[Desktop Entry]\nExec=\"/opt/\\\"q\\\"/Zarvel\"\n",
                 "/opt/\"q\"/Zarvel"},
        ReadCase{"SingleQuotes", "[Desktop Entry]\nExec='/opt/a b/Zarvel'\n", "/opt/a b/Zarvel"},
        ReadCase{"EscapedSpaceOutsideQuotes", "[Desktop Entry]\nExec=/opt/a\\\\ b/Zarvel\n",
                 "/opt/a b/Zarvel"},
        ReadCase{"SpacesAroundTheEquals", "[Desktop Entry]\nExec = /opt/zarvel/Zarvel\n",
                 "/opt/zarvel/Zarvel"},
        ReadCase{"CommentsAndWindowsLineEnds", "# old\r\n\r\n[Desktop Entry]\r\nExec=/opt/zarvel/Zarvel\r\n",
                 "/opt/zarvel/Zarvel"},
        ReadCase{"OtherGroupsIgnored",
                 "[Desktop Entry]\nExec=/opt/zarvel/Zarvel\n[Desktop Action x]\nExec=/bin/other\n",
                 "/opt/zarvel/Zarvel"},
        ReadCase{"PercentSign", "[Desktop Entry]\nExec=/opt/100%%/Zarvel\n", "/opt/100%/Zarvel"},
        ReadCase{"NoGroup", "Exec=/opt/zarvel/Zarvel\n", nullptr},
        ReadCase{"OtherGroupOnly", "[Desktop Action x]\nExec=/opt/zarvel/Zarvel\n", nullptr},
        ReadCase{"NoExec", "[Desktop Entry]\nType=Application\nName=Zarvel\n", nullptr},
        ReadCase{"EmptyExec", "[Desktop Entry]\nExec=\n", nullptr},
        ReadCase{"UnterminatedQuote", "[Desktop Entry]\nExec=\"/opt/zarvel/Zarvel\n", nullptr},
        ReadCase{"FieldCodeAsProgram", "[Desktop Entry]\nExec=%U\n", nullptr}, ReadCase{"Empty", "", nullptr},
        ReadCase{"Binary",
                 "\x7f"
                 "ELF\x02\x01\x01\0\0\0",
                 nullptr}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(AutostartFolder, AFolderOrAHugeFileInPlaceOfTheEntryIsNoString) {
  key.open();
  fs::create_directory(folder + "/Zarvel.desktop");
  EXPECT_EQ(errorKindOf([&] { key.readString("Zarvel"); }), RunKeyError::Kind::InvalidDataType);
  writeText(folder + "/Zarvel2.desktop", "[Desktop Entry]\nExec=/x\n" + std::string(100000, '#'));
  EXPECT_EQ(errorKindOf([&] { key.readString("Zarvel2"); }), RunKeyError::Kind::InvalidDataType);
}

// Processes by image name.

class Images : public ::testing::Test {
 protected:
  // A copy of sleep under another name: a process with that image name.
  std::string program(const std::string& name) {
    fs::create_directories(dir.path() + "/" + std::to_string(copies_));
    const std::string path = dir.path() + "/" + std::to_string(copies_++) + "/" + name;
    fs::copy_file("/bin/sleep", path);
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  TempDir dir;
  std::string unique = std::to_string(::getpid());

 private:
  int copies_ = 0;
};

TEST_F(Images, OnlyProcessesOfExactlyThatExecutableNameAreKilled) {
  // Longer than the 15 characters the kernel keeps as a command name.
  const std::string name = "Zarvel-previous-" + unique;
  struct Case {
    std::string image;
    std::string argv0;
    bool killed;
  };
  const std::vector<Case> cases{
      {name, "", true},
      {name, "sleep", true},                     // argv[0] says nothing
      {name.substr(0, 15), "", false},           // same command name, other executable
      {"zarvel-previous-" + unique, "", false},  // case differs
      {"other-" + unique, name, false},          // only argv[0] carries the name
  };
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (const auto& c : cases) {
    const std::string path = program(c.image);
    children.push_back(std::make_unique<ChildProcess>(path, std::vector<std::string>{"60"}, c.argv0));
    children.back()->waitUntilRunning(path);
  }

  platform::LinuxProcesses().terminateByImageName(name);

  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].killed)
      EXPECT_TRUE(children[i]->killedBy(SIGKILL)) << cases[i].image;
    else
      EXPECT_FALSE(children[i]->wait(300ms)) << cases[i].image << " was ended";
  }
}

TEST_F(Images, AProcessWhoseExecutableWasDeletedKeepsItsName) {
  const std::string name = "Zarvel-deleted-" + unique;
  const std::string path = program(name);
  ChildProcess child(path, {"60"});
  child.waitUntilRunning(path);
  fs::remove(path);
  EXPECT_EQ(platform::LinuxProcesses::imageNameOf(child.pid()), name);
  platform::LinuxProcesses().terminateByImageName(name);
  EXPECT_TRUE(child.killedBy(SIGKILL));
}

TEST_F(Images, TheCallerIsNeverEndedUnderItsOwnName) {
  const std::string name = "Zarvel-self-" + unique;
  const std::string self = program(name);
  fs::remove(self);
  fs::copy_file(KELVARA_TERMINATE_HELPER, self);
  const std::string other = program(name);
  ChildProcess sibling(other, {"60"});
  sibling.waitUntilRunning(other);

  ChildProcess caller(self, {name});
  const auto status = caller.wait(10s);
  ASSERT_TRUE(status) << "the caller did not finish";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  EXPECT_TRUE(sibling.killedBy(SIGKILL)) << "another process of the same name";
}

TEST(LinuxProcesses, TheOwnPathIsTheRunningExecutable) {
  const std::string own = platform::LinuxProcesses().ownExecutablePath();
  EXPECT_EQ(own, fs::canonical("/proc/self/exe").string());
  EXPECT_EQ(fs::path(own).filename(), "kelvara_unit_tests");
  EXPECT_EQ(platform::LinuxProcesses().pathSeparator(), '/');
}

// The whole step over the Linux layer.

TEST_F(Images, ThePreviousVersionIsEndedDeletedAndUnlisted) {
  const std::string previous = program("Zarvel");
  ChildProcess running(previous, {"60"});
  running.waitUntilRunning(previous);
  const std::string folder = dir.path() + "/autostart";
  platform::LinuxRunKey key(folder);
  key.open();
  key.writeString("Zarvel", previous);
  platform::LinuxProcesses processes;
  platform::LinuxFileSystem files;

  AutostartEntry(key, processes, files, "Zarvel2").Act_registrykey();

  EXPECT_TRUE(running.killedBy(SIGKILL));
  EXPECT_FALSE(fs::exists(previous));
  EXPECT_FALSE(fs::exists(folder + "/Zarvel.desktop"));
  EXPECT_EQ(key.readString("Zarvel2"), processes.ownExecutablePath());
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace kelvara::test
