#include "budget/StoreRow.h"

#include "db/Connection.h"
#include "db/Query.h"

namespace kelvara::store_row {

namespace {

constexpr const char* kCreateTable =
    "create table if not exists SetTable(ID integer PRIMARY KEY, Today string(10), Code text, "
    "Settime string(6), Resttime string(6))";

db::Params paramsOf(const LoadedSettings& row) {
  return {{"today", row.Today}, {"code", row.Code}, {"settime", row.Settime}, {"resttime", row.Resttime}};
}

template <typename Steps>
void inTransaction(db::Connection& connection, Steps steps) {
  connection.execSQL("begin immediate");
  try {
    steps();
    connection.execSQL("commit");
  } catch (...) {
    try {
      connection.execSQL("rollback");
    } catch (...) {
    }
    throw;
  }
}

}  // namespace

void createIfEmpty(db::Connection& connection, const LoadedSettings& row) {
  inTransaction(connection, [&] {
    connection.execSQL(kCreateTable);
    connection.execSQL(
        "insert into SetTable(Today, Code, Settime, Resttime) "
        "select :today, :code, :settime, :resttime where not exists (select 1 from SetTable)",
        paramsOf(row));
  });
}

void replace(db::Connection& connection, const LoadedSettings& row) {
  inTransaction(connection, [&] { replaceWithin(connection, row); });
}

void replaceWithin(db::Connection& connection, const LoadedSettings& row) {
  connection.execSQL(kCreateTable);
  connection.execSQL("delete from SetTable where ID<>1");
  connection.execSQL(
      "insert or replace into SetTable(ID, Today, Code, Settime, Resttime) "
      "values(1, :today, :code, :settime, :resttime)",
      paramsOf(row));
}

LoadedSettings read(db::Query& query) {
  query.close();
  query.clearSql();
  // Anyone may add rows to the shared store; only the one the program writes counts.
  query.setSql("select * from SetTable where ID=1");
  query.open();
  LoadedSettings row{query.fieldAsText("Today"), query.fieldAsText("Code"), query.fieldAsText("Settime"),
                     query.fieldAsText("Resttime")};
  query.close();
  return row;
}

}  // namespace kelvara::store_row
