// The once-a-second store write: CPU time and disk syncs per tick of our write against a
// connection that sets the passphrase on every open, and of each journal and sync mode. Back to
// back by default; with --paced N, one write of each path per second for N seconds, as the clock
// writes, on a store with the program's schema and on one with a thousand more schema entries.

#include "BuildSettings.h"
#include "bench/SyncCounter.h"
#include "budget/PasswordHash.h"
#include "budget/RemainingTimeText.h"
#include "budget/SettingsStore.h"
#include "db/Connection.h"
#include "db/Encryption.h"
#include "platform/linux/LinuxCalendar.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxKnownFolders.h"
#include "platform/linux/OpenSslCrypto.h"
#include "tests/support/FakeTextControl.h"
#include "tests/support/TempDir.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvara::bench {
namespace {

constexpr int kWarmUpTicks = 3;
constexpr const char* kUpdate = "update SetTable set Resttime=:resttime where ID=1";

const char* name(db::JournalMode mode) {
  switch (mode) {
    case db::JournalMode::Delete:
      return "DELETE";
    case db::JournalMode::Truncate:
      return "TRUNCATE";
    case db::JournalMode::Persist:
      return "PERSIST";
    case db::JournalMode::Wal:
      return "WAL";
  }
  return "?";
}

const char* name(db::Synchronous synchronous) {
  return synchronous == db::Synchronous::Full ? "FULL" : "NORMAL";
}

std::string describe(db::Durability durability) {
  return std::string(name(durability.journal)) + ", " + name(durability.synchronous) +
         (durability.reuseJournal ? ", reuse journal" : "");
}

// User and system time of the whole process.
double processCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The text the clock writes on a given tick, counting down from 119:59.
std::string remainingAt(int tick) {
  const int left = 120 * 60 - 1 - tick % (120 * 60);
  return remaining_time::format(left / 60, left % 60);
}

// A real store, made by the store itself, in a folder of its own.
struct StoreFolder {
  StoreFolder() {
    store.prepare();
    store.Act_getdata();
    store.close();
  }

  std::string path() const { return store.storePath(); }

  test::TempDir dir;
  platform::LinuxKnownFolders folders{dir.path()};
  platform::LinuxFileSystem files;
  platform::LinuxCalendar calendar;
  platform::OpenSslCrypto crypto;
  PasswordHash hasher{crypto, 1000};
  test::FakeTextControl display;
  test::FakeTextControl budgetField;
  SettingsStore store{folders, files,      calendar,
                      crypto,  hasher,     {build::kStorePassword, build::kInitialPassword},
                      display, budgetField};
};

// What the sqlcipher command does: a plain connection keyed with the passphrase.
class PassphraseConnection {
 public:
  explicit PassphraseConnection(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) fail();
    char* key = sqlite3_mprintf("PRAGMA key = %Q", build::kStorePassword);
    const int rc = sqlite3_exec(db_, key, nullptr, nullptr, nullptr);
    sqlite3_free(key);
    if (rc != SQLITE_OK) fail();
  }
  ~PassphraseConnection() { sqlite3_close_v2(db_); }
  PassphraseConnection(const PassphraseConnection&) = delete;
  PassphraseConnection& operator=(const PassphraseConnection&) = delete;

  // Runs sql with value bound to its one parameter; returns the first column of the first row.
  std::string run(const char* sql, const std::string& value = {}) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) fail();
    if (sqlite3_bind_parameter_count(stmt) == 1)
      sqlite3_bind_text(stmt, 1, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    std::string first;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
      if (const auto* text = sqlite3_column_text(stmt, 0); text != nullptr && first.empty())
        first = reinterpret_cast<const char*>(text);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) fail();
    return first;
  }

 private:
  [[noreturn]] void fail() { throw std::runtime_error(db_ ? sqlite3_errmsg(db_) : "out of memory"); }

  sqlite3* db_ = nullptr;
};

// One way of writing the tick, on a store of its own. Rounds of ticks of every row take turns,
// so that a slow spell of the machine does not fall on one row alone.
struct Row {
  Row(std::string rowName, int rowTicksPerRound)
      : name(std::move(rowName)), ticksPerRound(rowTicksPerRound) {}

  void round() {
    const KelvaraSyncCounts syncsBefore = kelvara_sync_counts();
    const double cpuBefore = processCpuMs();
    const auto wallBefore = std::chrono::steady_clock::now();
    for (int i = 0; i < ticksPerRound; ++i)
      tick(nextTick++);
    const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - wallBefore;
    const double cpu = processCpuMs() - cpuBefore;
    const KelvaraSyncCounts syncsAfter = kelvara_sync_counts();
    cpuMs.push_back(cpu / ticksPerRound);
    wallMs.push_back(wall.count() / ticksPerRound);
    fdatasyncs += syncsAfter.fdatasyncs - syncsBefore.fdatasyncs;
    otherSyncs += syncsAfter.fsyncs - syncsBefore.fsyncs + syncsAfter.msyncs - syncsBefore.msyncs;
    measuredTicks += ticksPerRound;
  }

  std::string name;
  int ticksPerRound;
  StoreFolder folder;
  std::function<void(int)> tick;
  std::function<void()> finish = [] {};
  int nextTick = 0;
  int measuredTicks = 0;
  std::vector<double> cpuMs;
  std::vector<double> wallMs;
  long fdatasyncs = 0;
  long otherSyncs = 0;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::unique_ptr<Row> literalRow(int ticksPerRound) {
  auto row = std::make_unique<Row>("literal: passphrase on every open (DELETE, FULL)", ticksPerRound);
  row->tick = [path = row->folder.path()](int i) { PassphraseConnection(path).run(kUpdate, remainingAt(i)); };
  return row;
}

std::unique_ptr<Row> ourRow(int ticksPerRound) {
  auto row = std::make_unique<Row>("ours: updateRemaining (" + describe({}) + ")", ticksPerRound);
  SettingsStore& store = row->folder.store;
  row->tick = [&store](int i) { store.updateRemaining(remainingAt(i)); };
  row->finish = [&store] { store.close(); };
  return row;
}

std::unique_ptr<Row> rawKeyRow(db::Durability durability, int ticksPerRound) {
  auto row = std::make_unique<Row>("raw key, " + describe(durability), ticksPerRound);
  auto encryption = std::make_shared<db::Encryption>(row->folder.crypto);
  auto connection = std::make_shared<db::Connection>(*encryption, durability);
  row->tick = [encryption, connection, path = row->folder.path()](int i) {
    connection->setParams(
        {"DriverID=SQLite", "Database=" + path, std::string("Password=") + build::kStorePassword});
    connection->open();
    connection->execSQL(kUpdate, {{"resttime", remainingAt(i)}});
  };
  row->finish = [connection] { connection->close(); };
  return row;
}

// The last tick's value must read back with the passphrase; lists what lies beside the store.
std::string checkStore(Row& row) {
  row.finish();
  const std::string expected = remainingAt(row.nextTick - 1);
  const std::string stored =
      PassphraseConnection(row.folder.path()).run("select Resttime from SetTable where ID=1");
  if (stored != expected)
    throw std::runtime_error(row.name + ": the store holds " + stored + ", not " + expected);
  namespace fs = std::filesystem;
  std::string leftOver;
  for (const auto& entry : fs::directory_iterator(fs::path(row.folder.path()).parent_path())) {
    if (entry.path() == row.folder.path()) continue;
    if (!leftOver.empty()) leftOver += ", ";
    leftOver += entry.path().filename().string() + " (" + std::to_string(entry.file_size()) + " B)";
  }
  return leftOver.empty() ? "-" : leftOver;
}

// Peak resident memory of a fresh process that opens a store and ticks.
long peakRssKiB(const char* self, int ticks) {
  const std::string count = std::to_string(ticks);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    execl(self, self, "--rss-child", count.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("the memory probe failed");
  return usage.ru_maxrss;
}

int rssChild(int ticks) {
  StoreFolder folder;
  for (int i = 0; i < ticks; ++i)
    folder.store.updateRemaining(remainingAt(i));
  folder.store.close();
  return 0;
}

// Tables of no use to the program make its schema bigger: every open that reads the schema pays.
void addSchemaEntries(const std::string& path, int count) {
  PassphraseConnection connection(path);
  connection.run("begin");
  for (int i = 0; i < count; ++i)
    connection.run(
        ("create table Unused" + std::to_string(i) + "(ID integer PRIMARY KEY, Text text)").c_str());
  connection.run("commit");
}

// One write of every row per second, as the clock writes: between writes the caches go cold and
// what each open repeats costs what it costs in the program.
int runPaced(int seconds) {
  constexpr int kExtraSchemaEntries = 1000;
  std::vector<std::unique_ptr<Row>> rows;
  rows.push_back(literalRow(1));
  rows.push_back(ourRow(1));
  rows.push_back(literalRow(1));
  rows.push_back(ourRow(1));
  for (std::size_t i = 2; i < rows.size(); ++i) {
    rows[i]->name += ", +" + std::to_string(kExtraSchemaEntries) + " schema entries";
    addSchemaEntries(rows[i]->folder.path(), kExtraSchemaEntries);
  }
  std::printf(
      "Store write paced at one write per second of each path, in %s, for %d s after %d warm-up ticks;\n"
      "medians over the seconds. CPU: user and system time of the process (CLOCK_PROCESS_CPUTIME_ID).\n\n",
      std::filesystem::temp_directory_path().c_str(), seconds, kWarmUpTicks);
  std::fflush(stdout);
  for (auto& row : rows)
    for (int i = 0; i < kWarmUpTicks; ++i)
      row->tick(row->nextTick++);
  auto next = std::chrono::steady_clock::now();
  for (int second = 0; second < seconds; ++second) {
    next += std::chrono::seconds(1);
    std::this_thread::sleep_until(next);
    for (auto& row : rows)
      row->round();
  }
  std::printf("%-64s %8s %8s %9s %6s %9s\n", "path", "CPU ms", "wall ms", "fdatasync", "fsync", "CPU ratio");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Row& row = *rows[i];
    checkStore(row);
    const Row& literal = *rows[i - i % 2];
    const double perTick = 1.0 / row.measuredTicks;
    std::printf("%-64s %8.3f %8.2f %9.2f %6.2f %8.1fx\n", row.name.c_str(), median(row.cpuMs),
                median(row.wallMs), static_cast<double>(row.fdatasyncs) * perTick,
                static_cast<double>(row.otherSyncs) * perTick, median(literal.cpuMs) / median(row.cpuMs));
  }
  const double ratio = median(rows[0]->cpuMs) / median(rows[1]->cpuMs);
  const double syncs = static_cast<double>(rows[1]->fdatasyncs) / rows[1]->measuredTicks;
  std::printf(
      "\nOurs at one write per second: CPU %.1fx below the literal path (at least 35x: %s), %.2f fdatasync "
      "per tick (2: %s); a %d-entry larger schema costs ours %.2fx, the literal path %.2fx\n",
      ratio, ratio >= 35 ? "met" : "NOT MET", syncs, syncs == 2 ? "met" : "NOT MET", kExtraSchemaEntries,
      median(rows[3]->cpuMs) / median(rows[1]->cpuMs), median(rows[2]->cpuMs) / median(rows[0]->cpuMs));
  return 0;
}

struct Options {
  int rounds = 9;
  int ticksPerRound = 30;
  int literalTicksPerRound = 6;
};

int run(const char* self, const Options& options) {
  std::vector<std::unique_ptr<Row>> rows;
  rows.push_back(literalRow(options.literalTicksPerRound));
  rows.push_back(ourRow(options.ticksPerRound));
  for (const auto journal :
       {db::JournalMode::Delete, db::JournalMode::Truncate, db::JournalMode::Persist, db::JournalMode::Wal})
    for (const auto synchronous : {db::Synchronous::Full, db::Synchronous::Normal}) {
      rows.push_back(rawKeyRow({journal, synchronous, false}, options.ticksPerRound));
      if (journal == db::JournalMode::Truncate || journal == db::JournalMode::Persist)
        rows.push_back(rawKeyRow({journal, synchronous, true}, options.ticksPerRound));
    }

  std::printf(
      "Store write per tick, in %s: %d rounds of %d ticks per row (literal path: %d) after %d warm-up\n"
      "ticks; medians over the rounds. CPU: user and system time of the process (CLOCK_PROCESS_CPUTIME_ID).\n"
      "Syncs: SQLite's calls of fdatasync, and of fsync or msync, counted by interposing them.\n\n",
      std::filesystem::temp_directory_path().c_str(), options.rounds, options.ticksPerRound,
      options.literalTicksPerRound, kWarmUpTicks);
  for (auto& row : rows)
    for (int i = 0; i < kWarmUpTicks; ++i)
      row->tick(row->nextTick++);
  for (int round = 0; round < options.rounds; ++round)
    for (auto& row : rows)
      row->round();

  const Row& literal = *rows[0];
  const Row& ours = *rows[1];
  if (literal.fdatasyncs + literal.otherSyncs == 0) {
    std::fprintf(stderr, "The sync counter saw no call: it is not linked ahead of the C library\n");
    return 1;
  }
  const double literalCpuMs = median(literal.cpuMs);
  std::printf("%-56s %8s %8s %9s %6s %9s  %s\n", "path", "CPU ms", "wall ms", "fdatasync", "fsync",
              "CPU ratio", "left beside the store");
  for (auto& row : rows) {
    const std::string leftOver = checkStore(*row);
    const double perTick = 1.0 / row->measuredTicks;
    std::printf("%-56s %8.3f %8.2f %9.2f %6.2f %8.1fx  %s\n", row->name.c_str(), median(row->cpuMs),
                median(row->wallMs), static_cast<double>(row->fdatasyncs) * perTick,
                static_cast<double>(row->otherSyncs) * perTick, literalCpuMs / median(row->cpuMs),
                leftOver.c_str());
    if (row.get() == &ours) std::printf("\n");
  }

  std::printf("\nEvery store read back its last write on a plain connection keyed with the passphrase.\n");
  const double ratio = literalCpuMs / median(ours.cpuMs);
  const double syncs = static_cast<double>(ours.fdatasyncs + ours.otherSyncs) / ours.measuredTicks;
  std::printf(
      "Ours against the targets: CPU %.0fx below the literal path (at least 20x: %s), %.2f syncs per tick "
      "(at most 2: %s)\n",
      ratio, ratio >= 20 ? "met" : "NOT MET", syncs, syncs <= 2 ? "met" : "NOT MET");
  std::printf("Peak RSS of a process that opens the store and ticks: 1 tick %ld KiB, 60 ticks %ld KiB\n",
              peakRssKiB(self, 1), peakRssKiB(self, 60));
  return 0;
}

int positive(const char* text) {
  const int value = std::atoi(text);
  if (value <= 0) throw std::invalid_argument(std::string("not a positive count: ") + text);
  return value;
}

}  // namespace
}  // namespace kelvara::bench

int main(int argc, char** argv) {
  using namespace kelvara::bench;
  try {
    Options options;
    const char* usage =
        "usage: StoreWriteBench [--rounds N] [--ticks N] [--literal-ticks N] | --paced SECONDS";
    if (argc % 2 == 0) throw std::invalid_argument(usage);
    for (int i = 1; i + 1 < argc; i += 2) {
      const std::string option = argv[i];
      const int value = positive(argv[i + 1]);
      if (option == "--rss-child") return rssChild(value);
      if (option == "--paced") return runPaced(value);
      if (option == "--rounds") {
        options.rounds = value;
      } else if (option == "--ticks") {
        options.ticksPerRound = value;
      } else if (option == "--literal-ticks") {
        options.literalTicksPerRound = value;
      } else {
        throw std::invalid_argument(usage);
      }
    }
    return run("/proc/self/exe", options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "StoreWriteBench: %s\n", error.what());
    return 1;
  }
}
