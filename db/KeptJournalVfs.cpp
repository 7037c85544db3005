#include "db/KeptJournalVfs.h"

#include "db/DbError.h"

#include <sqlite3.h>

namespace kelvara::db {

namespace {

sqlite3_vfs* systemVfs = nullptr;
sqlite3_vfs keptJournalVfs;

int openFile(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
  constexpr int kMustCreate = SQLITE_OPEN_EXCLUSIVE | SQLITE_OPEN_DELETEONCLOSE;
  if ((flags & SQLITE_OPEN_MAIN_JOURNAL) != 0 && (flags & SQLITE_OPEN_CREATE) != 0 &&
      (flags & kMustCreate) == 0) {
    const int rc = systemVfs->xOpen(systemVfs, name, file, flags & ~SQLITE_OPEN_CREATE, outFlags);
    // Not there (the first commit, or someone deleted it): create it the usual way.
    if ((rc & 0xff) != SQLITE_CANTOPEN) return rc;
  }
  return systemVfs->xOpen(systemVfs, name, file, flags, outFlags);
}

}  // namespace

const char* KeptJournalVfs::name() {
  static const char* const registered = [] {
    systemVfs = sqlite3_vfs_find(nullptr);
    if (systemVfs == nullptr) throw DbError("SQLite has no default VFS");
    // Every other method is the system's own; they only read the fields copied here.
    keptJournalVfs = *systemVfs;
    keptJournalVfs.zName = "kelvara-kept-journal";
    keptJournalVfs.pNext = nullptr;
    keptJournalVfs.xOpen = openFile;
    if (sqlite3_vfs_register(&keptJournalVfs, 0) != SQLITE_OK)
      throw DbError("Cannot register the SQLite VFS");
    return keptJournalVfs.zName;
  }();
  return registered;
}

}  // namespace kelvara::db
