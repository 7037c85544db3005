#include "db/DbError.h"

#include <sqlite3.h>

namespace kelvara::db {

bool DbError::busy() const {
  const int primary = code_ & 0xff;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

}  // namespace kelvara::db
