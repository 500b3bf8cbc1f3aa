#pragma once
// Backend-neutral tests of what every backend must do, by topic: cursors,
// plain SQL, sessions, statement objects, transactions and scopes, batches,
// the row cache, column types, and what happens to a killed connection. A
// backend's test program supplies a Backend (a database of that backend, its
// capabilities and the hooks below) and instantiates every suite with
//
//   DORVAN_CONFORMANCE_TESTS(MySQL, [] { return std::make_unique<MySQLConformance>(); });
//
// The bodies run against whatever the backend talks to, so a new backend gets
// them all by adding one such fixture. Where backends differ, a test asks the
// capabilities, never the backend's name; what a backend cannot do is skipped.

#include "rdbms/rdbms.h"
#include "tests/conformance/ItemsTable.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace conformance {

// What a backend (and the server behind it) can do beyond the common ground.
struct Capabilities {
  // Nested transaction scopes, as savepoints.
  bool savepoints = false;
  // Inserter batches (addBatch, executeBatch).
  bool batches = false;
  // The row cache, with its locking reads.
  bool rowCache = false;
  // makeTable: tables of every column type.
  bool makeTable = false;
  // killConnection: a connection ended from outside.
  bool killConnection = false;
};

// A column of a table the suite asks the backend to make.
struct Column {
  std::string name;
  rdbms::DBType type;
  // Characters of a text column; 0 otherwise.
  unsigned int size;
};

class Backend {
public:
  virtual ~Backend() = default;
  // A new database of this backend whose configuration describes
  // conformance_items with itemsRecords.
  virtual rdbms::ASDatabase database() = 0;
  // Puts conformance_items into the state of initialItems(), committed.
  virtual void resetItems(rdbms::ASDatabase& db) = 0;
  virtual Capabilities capabilities() const = 0;
  // Makes `table` anew, empty, with `columns` (the first one its primary key),
  // so that the database describes it (Capabilities::makeTable).
  virtual void makeTable(rdbms::ASDatabase&, const std::string& table, const std::vector<Column>& columns) {
    (void)table, (void)columns;
    ADD_FAILURE() << "the backend makes no tables";
  }
  // Ends the connection of `victim` from outside, as a server that drops it
  // would, and returns once it is gone (Capabilities::killConnection).
  virtual void killConnection(rdbms::ASDatabase&, rdbms::ASSession& victim) {
    (void)victim;
    ADD_FAILURE() << "the backend kills no connections";
  }
};

struct BackendParam {
  std::string name;
  std::function<std::unique_ptr<Backend>()> make;
};
inline void PrintTo(const BackendParam& param, std::ostream* out) { *out << param.name; }

using Row = std::pair<int, std::string>;

class ConformanceTest : public testing::TestWithParam<BackendParam> {
protected:
  void SetUp() override;

  rdbms::ASDatabase& db() { return *db_; }
  Backend& backend() { return *backend_; }
  const Capabilities& can() const { return capabilities_; }
  // A new table value of conformance_items, written under `alias`.
  rdbms::ASDomain items(const std::string& alias = "I");

  std::unique_ptr<Backend> backend_;
  Capabilities capabilities_;
  std::optional<rdbms::ASDatabase> db_;
};

// Fetches the remaining rows: column 0 as the ID and, when the cursor has a
// second column, column 1 as the NAME.
std::vector<Row> rowsOf(rdbms::ASCursor& cursor);
// The IDs of conformance_items as the session sees them.
std::vector<int> idsSeenBy(rdbms::PlainSQLSession session);
// conformance_items with names, as `session` sees it.
std::vector<Row> itemsSeenBy(rdbms::PlainSQLSession session);
// The ID in the cursor's first column.
int idAt(const rdbms::ASCursor& cursor);

// What a backend's fixture needs whatever its server:
// conformance_items filled with initialItems() through `session`, in auto-commit mode.
void insertInitialItems(rdbms::ASSession& session);
// Returns once `countSql` (a count of the server's list of connections) counts none, as after a
// connection was ended from outside; fails the calling test after 20 s, naming `what`.
void waitUntilNoneListed(rdbms::PlainSQLSession& session, const std::string& countSql, const std::string& what);

// The failure of a cursor asked for a column it does not have.
extern const char* const outOfRange;

} // namespace conformance

// The suites, at namespace scope as the instantiation macros need them.
class CursorConformance : public conformance::ConformanceTest {};
class PlainSQLConformance : public conformance::ConformanceTest {};
class SessionConformance : public conformance::ConformanceTest {};
class StatementConformance : public conformance::ConformanceTest {};
class TransactionConformance : public conformance::ConformanceTest {};
class BatchConformance : public conformance::ConformanceTest {};
class CacheConformance : public conformance::ConformanceTest {};
class TypeConformance : public conformance::ConformanceTest {};
class ConnectionConformance : public conformance::ConformanceTest {};

#define DORVAN_CONFORMANCE_SUITE(Name, Suite, factory)                                                                 \
  INSTANTIATE_TEST_SUITE_P(Name, Suite, testing::Values(conformance::BackendParam{#Name, factory}))

#define DORVAN_CONFORMANCE_TESTS(Name, factory)                                                                        \
  DORVAN_CONFORMANCE_SUITE(Name, CursorConformance, factory);                                                          \
  DORVAN_CONFORMANCE_SUITE(Name, PlainSQLConformance, factory);                                                        \
  DORVAN_CONFORMANCE_SUITE(Name, SessionConformance, factory);                                                         \
  DORVAN_CONFORMANCE_SUITE(Name, StatementConformance, factory);                                                       \
  DORVAN_CONFORMANCE_SUITE(Name, TransactionConformance, factory);                                                     \
  DORVAN_CONFORMANCE_SUITE(Name, BatchConformance, factory);                                                           \
  DORVAN_CONFORMANCE_SUITE(Name, CacheConformance, factory);                                                           \
  DORVAN_CONFORMANCE_SUITE(Name, TypeConformance, factory);                                                            \
  DORVAN_CONFORMANCE_SUITE(Name, ConnectionConformance, factory)
