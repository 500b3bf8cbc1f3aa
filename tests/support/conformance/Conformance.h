#pragma once
// Backend-neutral tests of cursors, plain SQL, sessions and statement objects. A backend's test
// program supplies a Backend (a database of that backend and a way to reset
// the table conformance_items) and instantiates every suite with
//
//   DORVAN_CONFORMANCE_TESTS(MySQL, [] { return std::make_unique<MySQLConformance>(); });
//
// The bodies run against whatever the backend talks to, so a new backend gets
// them all by adding one such line.

#include "rdbms/rdbms.h"
#include "tests/support/conformance/ItemsTable.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace conformance {

class Backend {
public:
  virtual ~Backend() = default;
  // A new database of this backend whose configuration describes
  // conformance_items with itemsRecords.
  virtual rdbms::ASDatabase database() = 0;
  // Puts conformance_items into the state of initialItems(), committed.
  virtual void resetItems(rdbms::ASDatabase& db) = 0;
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
  // A new table value of conformance_items, written under `alias`.
  rdbms::ASDomain items(const std::string& alias = "I");

  std::unique_ptr<Backend> backend_;
  std::optional<rdbms::ASDatabase> db_;
};

// Fetches the remaining rows: column 0 as the ID and, when the cursor has a
// second column, column 1 as the NAME.
std::vector<Row> rowsOf(rdbms::ASCursor& cursor);
// The IDs of conformance_items as the session sees them.
std::vector<int> idsSeenBy(rdbms::PlainSQLSession session);

} // namespace conformance

// The suites, at namespace scope as the instantiation macros need them.
class CursorConformance : public conformance::ConformanceTest {};
class PlainSQLConformance : public conformance::ConformanceTest {};
class SessionConformance : public conformance::ConformanceTest {};
class StatementConformance : public conformance::ConformanceTest {};

#define DORVAN_CONFORMANCE_TESTS(Name, factory)                                                                        \
  INSTANTIATE_TEST_SUITE_P(Name, CursorConformance, testing::Values(conformance::BackendParam{#Name, factory}));       \
  INSTANTIATE_TEST_SUITE_P(Name, PlainSQLConformance, testing::Values(conformance::BackendParam{#Name, factory}));     \
  INSTANTIATE_TEST_SUITE_P(Name, SessionConformance, testing::Values(conformance::BackendParam{#Name, factory}));      \
  INSTANTIATE_TEST_SUITE_P(Name, StatementConformance, testing::Values(conformance::BackendParam{#Name, factory}))
