#pragma once

#include "db/Params.h"
#include "db/WorkBounds.h"

#include <memory>

#include <string>
#include <vector>

struct sqlite3;

namespace kelvara::db {

class Encryption;

enum class JournalMode { Delete, Truncate, Persist, Wal };
enum class Synchronous { Full, Normal };

// How a commit reaches the disk. The default costs two syncs per commit, the journal's and the
// file's: a killed process loses nothing committed, a power cut at most the last commit. The empty
// journal it keeps beside the file changes nothing for any reader. Set on every open: of these
// modes only WAL is remembered by the file itself.
struct Durability {
  JournalMode journal = JournalMode::Truncate;
  Synchronous synchronous = Synchronous::Normal;
  // Opens a journal that is already there without creating it, which spares a folder sync.
  bool reuseJournal = true;
};

// A database connection configured by name=value parameter lines (DriverID, Database, Password).
class Connection {
 public:
  explicit Connection(Encryption& encryption, Durability durability = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Replaces every parameter; an open connection is closed first.
  void setParams(std::vector<std::string> nameValueLines);
  const std::vector<std::string>& params() const { return params_; }
  std::string param(const std::string& name) const;

  void open();
  void close();
  bool connected() const { return db_ != nullptr; }

  void execSQL(const std::string& sql, const Params& params = {});
  // Rows changed by the last INSERT, UPDATE or DELETE.
  int changes() const;
  sqlite3* handle() const;

  // How long a statement waits for another connection's lock before it fails with "database is
  // locked"; kept for later opens.
  void setBusyTimeout(int milliseconds);

  // Bounds on each piece of work, for a file that anyone may write; kept for later opens, in place
  // of the busy timeout.
  void setWorkLimits(const WorkLimits& limits);
  // A new piece of work begins: its time and steps count from here.
  void beginWork();
  // The last failure was the bounds' interruption: the file holds more work than it should.
  bool overran() const { return bounds_ && bounds_->overran(); }

 private:
  Encryption& encryption_;
  Durability durability_;
  std::vector<std::string> params_;
  int busyTimeout_ = 2000;
  std::unique_ptr<WorkBounds> bounds_;
  sqlite3* db_ = nullptr;
};

}  // namespace kelvara::db
