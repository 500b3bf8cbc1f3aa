#pragma once
// The table the conformance tests work on, and the SQL texts they run as plain
// SQL. A backend's conformance run creates the table; the test backend keeps
// it in memory and understands exactly these texts.

#include "rdbms/schema/ASAttributeMeta.h"

#include <map>
#include <string>

namespace conformance {

// conformance_items (id INT primary key, name VARCHAR(20)). The names are in
// lower case, which every server reaches both from plain SQL, unquoted, and
// from the quoted names the library prints (PostgreSQL folds unquoted names
// to lower case, MySQL compares column names without regard to case).
inline const char* itemsTable() { return "conformance_items"; }

// The table's column records, for databases that describe it without discovery.
const rdbms::OrbColumnMeta itemsRecords[] = {{"id", "Id", 0, rdbms::DB_INTEGER, rdbms::ATTR_KEY},
                                             {"name", "Name", 20, rdbms::DB_VARCHAR, 0},
                                             {nullptr, nullptr, 0, 0, 0}};

// The rows every test starts from.
inline const std::map<int, std::string>& initialItems() {
  static const std::map<int, std::string> rows = {{1, "one"}, {2, "two"}, {3, "three"}};
  return rows;
}

namespace sql {
// Two columns, from the ID given as the only parameter (an int buffer) on.
inline const char* itemsFrom() { return "SELECT ID, NAME FROM conformance_items WHERE ID >= ? ORDER BY ID"; }
// Every ID, in order.
inline const char* allIds() { return "SELECT ID FROM conformance_items ORDER BY ID"; }
inline std::string deleteItem(int id) { return "DELETE FROM conformance_items WHERE ID = " + std::to_string(id); }
} // namespace sql

} // namespace conformance
