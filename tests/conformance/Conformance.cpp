/*
 * Implements the fixture and read helpers shared by the conformance suites. SetUp builds a Backend
 * from the test parameter, keeps its capabilities and database, and resets conformance_items, so
 * every test starts from initialItems(). The read helpers all drain cursors through rowsOf into
 * (ID, NAME) pairs. waitUntilNoneListed polls a count query until it reads 0 or 20 seconds pass.
 */
#include "tests/conformance/Conformance.h"

#include <chrono>
#include <sstream>
#include <stdexcept>

using rdbms::ASCursor;
using rdbms::Buffer_t;
using rdbms::DBVStr;

namespace conformance {

const char* const outOfRange = "Cursor output buffer index is out of range.";

void ConformanceTest::SetUp() {
  backend_ = GetParam().make();
  capabilities_ = backend_->capabilities();
  db_.emplace(backend_->database());
  // The database must exist before the reset, since resetItems works on it.
  backend_->resetItems(*db_);
}

rdbms::ASDomain ConformanceTest::items(const std::string& alias) {
  rdbms::ASDomainMeta meta(itemsTable());
  meta.setOrbMeta(db().imp().columnRecords(itemsTable()), db().imp());
  rdbms::ASDomain table(*new rdbms::ASDomainImp(meta, db()));
  table.Alias(alias);
  return table;
}

std::vector<Row> rowsOf(rdbms::ASCursor& cursor) {
  std::vector<Row> rows;
  while (cursor.Fetch()) {
    // A one-column cursor leaves NAME empty, giving for example {2, ""}.
    Row row(Buffer_t<int, int>(cursor[0]).value(), "");
    if (cursor.columns() > 1)
      row.second = DBVStr(cursor[1]).value();
    rows.push_back(row);
  }
  return rows;
}

std::vector<int> idsSeenBy(rdbms::PlainSQLSession session) {
  ASCursor cursor = session.cursor(sql::allIds(), {});
  std::vector<int> ids;
  for (const Row& row : rowsOf(cursor))
    ids.push_back(row.first);
  return ids;
}

std::vector<Row> itemsSeenBy(rdbms::PlainSQLSession session) {
  // With 0 as the starting ID, every item with a non-negative ID is read.
  Buffer_t<int, int> from(0);
  ASCursor cursor = session.cursor(sql::itemsFrom(), {from});
  return rowsOf(cursor);
}

int idAt(const ASCursor& cursor) { return Buffer_t<int, int>(cursor[0]).value(); }

void insertInitialItems(rdbms::ASSession& session) {
  for (const auto& row : initialItems())
    session.Execute("INSERT INTO conformance_items VALUES (" + std::to_string(row.first) + ", '" + row.second + "')");
}

void waitUntilNoneListed(rdbms::PlainSQLSession& session, const std::string& countSql, const std::string& what) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    ASCursor cursor = session.cursor(countSql, {});
    std::ostringstream listed;
    // The count is printed and compared with "0", which works whatever the column's type. No row
    // leaves the text empty, so the wait goes on. The loop polls without pausing.
    if (cursor.Fetch())
      listed << cursor[0];
    if (listed.str() == "0")
      return;
    if (std::chrono::steady_clock::now() > deadline) {
      // Records the failure without throwing, so the calling test goes on.
      ADD_FAILURE() << what << " is still listed 20 s later";
      return;
    }
  }
}

} // namespace conformance
