#include "db/DbError.h"

#include <sqlite3.h>

namespace kelvara::db {

bool DbError::busy() const {
  const int primary = code_ & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

bool DbError::interrupted() const {
  return (code_ & 0xff) == SQLITE_INTERRUPT;
}

}  // namespace kelvara::db
