#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace kelvara::test {

// Reaches a store file the way the sqlcipher command does, with the password alone, so tests
// see what any standard SQLCipher 3 reader sees.
class StoreFile {
 public:
  // On Windows SQLite keeps a TRUNCATE journal open while its connection holds the store, and
  // an open file cannot be deleted there: a writer that deletes its journal fails while the
  // program runs. So there the outside writer keeps the journal, as the program does.
#ifdef _WIN32
  static constexpr bool kWritesDeleteTheJournal = false;
#else
  static constexpr bool kWritesDeleteTheJournal = true;
#endif

  StoreFile(std::string path, std::string password)
      : path_(std::move(path)), password_(std::move(password)) {}

  // Every row of the query, each field as text.
  std::vector<std::vector<std::string>> rows(const std::string& sql) const;
  void exec(const std::string& sql) const;
  // The single row of SetTable: ID, Today, Code, Settime, Resttime.
  std::vector<std::string> row() const;
  // Column names and declared types of SetTable, in order.
  std::vector<std::vector<std::string>> columns() const;

  std::string bytes() const;
  // Holds a write transaction's exclusive lock for a while, as a busy writer does; call it on a
  // thread of its own. ready is set once the lock is held.
  void holdLock(std::chrono::milliseconds duration, std::atomic<bool>& ready) const;

 private:
  std::string path_;
  std::string password_;
};

}  // namespace kelvara::test
