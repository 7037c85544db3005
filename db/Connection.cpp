#include "db/Connection.h"

#include "db/DbError.h"
#include "db/Encryption.h"
#include "db/KeptJournalVfs.h"
#include "db/Statement.h"
#include "platform/SafeOpen.h"

#include <sqlite3.h>

#include <string>

namespace kelvara::db {

namespace {

const char* journalModePragma(JournalMode mode) {
  switch (mode) {
    case JournalMode::Delete:
      return "PRAGMA journal_mode = DELETE";
    case JournalMode::Truncate:
      return "PRAGMA journal_mode = TRUNCATE";
    case JournalMode::Persist:
      return "PRAGMA journal_mode = PERSIST";
    case JournalMode::Wal:
      return "PRAGMA journal_mode = WAL";
  }
  return "PRAGMA journal_mode = DELETE";
}

const char* synchronousPragma(Synchronous synchronous) {
  return synchronous == Synchronous::Full ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL";
}

// Once per process: every file SQLite opens goes through the safe opener, so that a link planted
// at the store or its journal is never followed.
void useSafeOpen() {
  static const bool installed = [] {
    const platform::OpenCall open = platform::safeOpen();
    if (open == nullptr) return false;
    sqlite3_vfs* vfs = sqlite3_vfs_find("unix");
    if (vfs == nullptr || vfs->iVersion < 3 || vfs->xSetSystemCall == nullptr ||
        vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(open)) != SQLITE_OK)
      throw DbError("Cannot make SQLite refuse symbolic links");
    return true;
  }();
  (void)installed;
}

// The salt in the file's first bytes, read through the file the connection has just opened rather
// than through an open and close of its own. Empty for a new or empty file.
platform::Bytes fileSalt(sqlite3* db) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
      file->pMethods == nullptr)
    return {};
  platform::Bytes salt(Encryption::kSaltLength);
  if (file->pMethods->xRead(file, salt.data(), static_cast<int>(salt.size()), 0) != SQLITE_OK) return {};
  return salt;
}

}  // namespace

Connection::Connection(Encryption& encryption, Durability durability)
    : encryption_(encryption), durability_(durability) {}

Connection::~Connection() {
  close();
}

void Connection::setParams(std::vector<std::string> nameValueLines) {
  close();
  params_ = std::move(nameValueLines);
}

std::string Connection::param(const std::string& name) const {
  const std::string prefix = name + "=";
  for (const auto& line : params_)
    if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
  return {};
}

void Connection::open() {
  if (connected()) return;
  if (param("DriverID") != "SQLite") throw DbError("Unknown driver ID '" + param("DriverID") + "'");
  const std::string path = param("Database");
  // An existing file is opened without O_CREAT: in a shared folder with the sticky bit, Linux
  // refuses O_CREAT opens of another user's file (fs.protected_regular).
  useSafeOpen();
  sqlite3* db = nullptr;
  const char* vfs = durability_.reuseJournal ? KeptJournalVfs::name() : nullptr;
  int result = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, vfs);
  if (result == SQLITE_CANTOPEN) {
    sqlite3_close(db);
    db = nullptr;
    result = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs);
  }
  if (result != SQLITE_OK) {
    const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw DbError(message, result);
  }
  db_ = db;
  if (bounds_) {
    bounds_->attach(db_);
  } else {
    sqlite3_busy_timeout(db_, busyTimeout_);
  }
  try {
    const std::string password = param("Password");
    if (!password.empty()) {
      const std::string key = encryption_.keyFor(fileSalt(db_), password);
      execSQL("PRAGMA key = \"" + key + "\"");
    }
    // The journal mode needs the schema: reading it decrypts and checks the first page, which
    // proves the key now rather than at the first statement, and it is read once per open.
    execSQL(journalModePragma(durability_.journal));
    execSQL(synchronousPragma(durability_.synchronous));
    if (bounds_) execSQL("PRAGMA max_page_count = " + std::to_string(bounds_->limits().mostPages));
  } catch (...) {
    close();
    throw;
  }
}

void Connection::close() {
  if (db_ == nullptr) return;
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

void Connection::execSQL(const std::string& sql, const Params& params) {
  Statement statement(handle(), sql, params);
  while (statement.step()) {
  }
}

int Connection::changes() const {
  return sqlite3_changes(handle());
}

void Connection::setBusyTimeout(int milliseconds) {
  busyTimeout_ = milliseconds;
  if (db_ != nullptr && !bounds_) sqlite3_busy_timeout(db_, busyTimeout_);
}

void Connection::setWorkLimits(const WorkLimits& limits) {
  close();
  bounds_ = std::make_unique<WorkBounds>(limits);
}

void Connection::beginWork() {
  if (bounds_) bounds_->begin();
}

sqlite3* Connection::handle() const {
  if (db_ == nullptr) throw DbError("Connection is not open");
  return db_;
}

}  // namespace kelvara::db
