// The data folder is writable by every user: what another user plants there is never followed.
#include "platform/Utf8Path.h"
#include "tests/support/FormFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kelvara::test {
namespace {

namespace fs = std::filesystem;

// Returns the file's bytes unchanged. A file that cannot be opened gives an empty string, so a
// missing file fails a comparison with the expected text.
std::string contentOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// Leaves a closed store holding 119:59 after one tick, and beside it a file of the parent's that a
// planted link can point to.
class SharedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    f.form->FormCreate();
    f.view->timer1.fire();
    f.form->store().close();
    std::ofstream(victim) << "the parent's own notes\n";
  }

  std::string journal() const { return f.storePath() + "-journal"; }

  FormFixture f;
  // Must stay declared after f, since members are initialised in that order and this one uses
  // f.dir.
  std::string victim = f.dir.path() + "/parents-notes.txt";
};

TEST_F(SharedFolder, ALinkAtTheStoreOrItsJournalIsRefusedAtStart) {
  struct Case {
    const char* name;
    bool atJournal;
    bool dangling;  // points where the program would create a database
  };
  for (const auto& c :
       {Case{"journal", true, false}, Case{"store", false, false}, Case{"dangling store", false, true}}) {
    SCOPED_TRACE(c.name);
    FormFixture g;
    g.form->FormCreate();
    g.view->timer1.fire();
    g.form->store().close();
    const std::string target = g.dir.path() + (c.dangling ? "/elsewhere.sdb" : "/parents-notes.txt");
    if (!c.dangling) std::ofstream(target) << "the parent's own notes\n";
    const std::string at = g.storePath() + (c.atJournal ? "-journal" : "");
    // A link cannot be created at a name that is taken, so the real file goes first.
    fs::remove(at);
    fs::create_symlink(target, at);

    g.recreate();
    g.form->FormCreate();
    ASSERT_EQ(g.view->messages.shown.size(), 1u);
    EXPECT_NE(g.view->messages.shown[0].text.find(at + " is not a regular file"), std::string::npos)
        << g.view->messages.shown[0].text;
    // The full budget and not the stored 119:59: a refused store gives no count.
    EXPECT_EQ(g.view->textTime.text(), "120:00");
    for (int i = 0; i < 2; ++i)
      g.view->timer1.fire();
    EXPECT_EQ(g.view->textTime.text(), "119:58") << "counted without the store";
    if (c.dangling)
      EXPECT_FALSE(fs::exists(target)) << "a database was made through the link";
    else
      EXPECT_EQ(contentOf(target), "the parent's own notes\n");
    // is_symlink looks at the name itself, so this shows that the start left the link in place.
    EXPECT_TRUE(fs::is_symlink(at));
  }
}

// A link made after the start's check, between two writes: the store's own opens refuse it.
TEST_F(SharedFolder, ALinkMadeWhileCountingIsNotFollowed) {
  f.recreate();
  f.form->FormCreate();
  f.view->timer1.fire();
  f.form->store().close();
  fs::remove(journal());
  fs::create_symlink(victim, journal());
  // The store was closed, so this tick has to open the files again and meets the link.
  f.view->timer1.fire();
  EXPECT_EQ(contentOf(victim), "the parent's own notes\n");
  ASSERT_FALSE(f.view->messages.shown.empty()) << "the refused write is reported";
  // The stored 119:59 less two ticks; the second counts although its write was refused.
  EXPECT_EQ(f.view->textTime.text(), "119:57");
}

TEST_F(SharedFolder, AFifoAtTheJournalNeitherHangsNorIsWritten) {
  f.recreate();
  f.form->FormCreate();
  f.form->store().close();
  fs::remove(journal());
  // Opening a FIFO normally blocks until the other end is opened, so a plain open of the journal
  // would stop the count here.
  ASSERT_EQ(::mkfifo(journal().c_str(), 0666), 0);
  f.view->timer1.fire();
  EXPECT_EQ(f.view->textTime.text(), "119:58");
  EXPECT_FALSE(f.view->messages.shown.empty());
}

}  // namespace
}  // namespace kelvara::test
