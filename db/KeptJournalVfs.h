#pragma once

namespace kelvara::db {

// The system's SQLite VFS, except that a rollback journal that is already there is opened without
// the create flag. SQLite syncs the folder after the first write to a journal it opened with that
// flag, so that a new file's name survives a power cut; a journal kept between commits
// (journal_mode TRUNCATE) has a durable name already, and each commit saves that sync.
class KeptJournalVfs {
 public:
  // Registers the VFS on first use; the name to pass to sqlite3_open_v2.
  static const char* name();
};

}  // namespace kelvara::db
