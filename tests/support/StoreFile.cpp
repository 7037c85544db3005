#include "tests/support/StoreFile.h"

#include "platform/Utf8Path.h"

#include <sqlite3.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kelvara::test {

namespace {

struct Handle {
  explicit Handle(const std::string& path, const std::string& password) {
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open " + path);
    run("PRAGMA key = '" + password + "'", nullptr);
  }
  ~Handle() { sqlite3_close(db); }

  void run(const std::string& sql, std::vector<std::vector<std::string>>* out) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db));
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      if (out == nullptr) continue;
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        row.emplace_back(text ? text : "");
      }
      out->push_back(row);
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
  }

  sqlite3* db = nullptr;
};

}  // namespace

std::vector<std::vector<std::string>> StoreFile::rows(const std::string& sql) const {
  Handle handle(path_, password_);
  std::vector<std::vector<std::string>> out;
  handle.run(sql, &out);
  return out;
}

void StoreFile::exec(const std::string& sql) const {
  Handle handle(path_, password_);
  if (!kWritesDeleteTheJournal) handle.run("PRAGMA journal_mode = TRUNCATE", nullptr);
  handle.run(sql, nullptr);
}

void StoreFile::holdLock(std::chrono::milliseconds duration, std::atomic<bool>& ready) const {
  Handle handle(path_, password_);
  if (!kWritesDeleteTheJournal) handle.run("PRAGMA journal_mode = TRUNCATE", nullptr);
  handle.run("begin exclusive", nullptr);
  ready = true;
  std::this_thread::sleep_for(duration);
  handle.run("commit", nullptr);
}

std::vector<std::string> StoreFile::row() const {
  const auto all = rows("select ID, Today, Code, Settime, Resttime from SetTable");
  if (all.size() != 1) throw std::runtime_error("SetTable has " + std::to_string(all.size()) + " rows");
  return all.front();
}

std::vector<std::vector<std::string>> StoreFile::columns() const {
  std::vector<std::vector<std::string>> out;
  for (const auto& info : rows("PRAGMA table_info(SetTable)"))
    out.push_back({info[1], info[2]});
  return out;
}

std::string StoreFile::bytes() const {
  std::ifstream file(platform::utf8Path(path_), std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

}  // namespace kelvara::test
