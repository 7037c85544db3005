#pragma once

#include <string>
#include <vector>

namespace kelvara::test {

// A recursion that never ends; SQLite stops it only from outside.
inline constexpr const char* kEndless = "with recursive r(n) as (select 1 union all select n+1 from r) ";

// What a child with the store's key may do to the file: each leaves a store the guard must not run
// a statement on, and must make anew.
struct Plant {
  const char* name;
  std::vector<std::string> statements;
};

inline const std::vector<Plant>& plants() {
  static const std::vector<Plant> all{
      {"a view in the table's place that never ends",
       {"drop table SetTable",
        std::string("create view SetTable as ") + kEndless +
            "select n as ID, '2026-12-15' as Today, 'x' as Code, '999:00' as Settime, '999:00' as Resttime "
            "from r where n<0"}},
      {"a trigger that gives time at the guard's write",
       {"create trigger Raise after update on SetTable begin update SetTable set Settime='999:00'; end"}},
      {"a trigger that never ends",
       {std::string("create trigger Spin before update on SetTable begin select count(*) from (") + kEndless +
        "select n from r); end"}},
      {"an index over an expression", {"create index Odd on SetTable(length(Resttime) * 7)"}},
      {"another table", {"create table Other(a)", "insert into Other values('x')"}},
      {"a view beside the table", {std::string("create view Spin as ") + kEndless + "select n from r"}},
      {"a table of the same name with another column",
       {"drop table SetTable",
        "create table SetTable(ID integer PRIMARY KEY, Today string(10), Code text, Settime string(6), "
        "Resttime string(6), More text)",
        "insert into SetTable values(1, '2026-12-15', 'x', '999:00', '999:00', '')"}},
      {"a store far larger than the program's",
       {"insert into SetTable(ID, Today, Code, Settime, Resttime) values(7, '', '', '', zeroblob(60000))",
        "insert into SetTable(ID, Today, Code, Settime, Resttime) values(8, '', '', '', zeroblob(60000))",
        "insert into SetTable(ID, Today, Code, Settime, Resttime) values(9, '', '', '', zeroblob(60000))",
        "insert into SetTable(ID, Today, Code, Settime, Resttime) values(10, '', '', '', zeroblob(60000))",
        "insert into SetTable(ID, Today, Code, Settime, Resttime) values(11, '', '', '', zeroblob(60000))"}},
  };
  return all;
}

}  // namespace kelvara::test
