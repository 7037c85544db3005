#pragma once

#include "budget/LoadedSettings.h"

namespace kelvara {
namespace db {
class Connection;
class Query;
}  // namespace db

// The store's one row, as the program and the guard both write and read it.
namespace store_row {

// In one transaction on the open connection; a row that another start wrote meanwhile stays.
void createIfEmpty(db::Connection& connection, const LoadedSettings& row);
// In one transaction: the table made if it is missing, and the row with ID 1 the only one.
void replace(db::Connection& connection, const LoadedSettings& row);
// The same, within a transaction the caller began (and checked the file in).
void replaceWithin(db::Connection& connection, const LoadedSettings& row);
// The row with ID 1: another row that a hand planted never wins. Empty fields when there is none.
LoadedSettings read(db::Query& query);

}  // namespace store_row
}  // namespace kelvara
