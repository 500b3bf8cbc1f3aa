// What generating the SQL text of a typical query costs per statement: ten
// columns of two tables, a join, five conditions and an ORDER BY, printed by
// the core printer. A cursor pays this each time its query has changed.

#include "tests/sql/SqlTestSupport.h"

#include <benchmark/benchmark.h>

#include <sstream>

using namespace rdbms;

namespace {

const OrbColumnMeta customerColumns[] = {{"ID", "Id", 0, DB_INTEGER, ATTR_KEY},
                                         {"NAME", "Name", 40, DB_VARCHAR, 0},
                                         {"CITY", "City", 40, DB_VARCHAR, 0},
                                         {"COUNTRY", "Country", 2, DB_CHAR, 0},
                                         {"BORN", "Born", 0, DB_TIMESTAMP, 0},
                                         {"SCORE", "Score", 0, DB_DOUBLE, 0},
                                         {nullptr, nullptr, 0, 0, 0}};

const OrbColumnMeta orderColumns[] = {
    {"ID", "Id", 0, DB_INTEGER, ATTR_KEY}, {"CUSTOMER_ID", "Customer", 0, DB_INTEGER, 0},
    {"TOTAL", "Total", 0, DB_DOUBLE, 0},   {"PLACED", "Placed", 0, DB_TIMESTAMP, 0},
    {"STATE", "State", 10, DB_VARCHAR, 0}, {nullptr, nullptr, 0, 0, 0}};

struct Query {
  ASDatabase db{*new dorvan_test::TestDatabaseImp(Config({}, {{"CUSTOMER", customerColumns}, {"ORDERS", orderColumns}}),
                                                  nullptr)};
  ASDomain customer = sql_test::table("CUSTOMER", "C", db);
  ASDomain orders = sql_test::table("ORDERS", "O", db);
  Buffer_t<int, int> minimumId{100};
  DBVStr country{std::string("DE")};
  Buffer_t<double, double> minimumTotal{10.0};
  DBVStr state{std::string("open")};
  DBVStr pattern{std::string("A%")};
  ASProject project;

  // `outerJoin`: the join is written as a vendor outer-join condition instead
  // of an explicit INNER JOIN.
  explicit Query(bool outerJoin) {
    for (const char* column : {"ID", "NAME", "CITY", "COUNTRY", "BORN", "SCORE"})
      project << customer[column];
    for (const char* column : {"ID", "TOTAL", "PLACED", "STATE"})
      project << orders[column];
    ASExpression conditions = customer["ID"] > minimumId && customer["COUNTRY"] == country &&
                              orders["TOTAL"] >= minimumTotal && orders["STATE"] != state &&
                              ASExpression(customer["NAME"]).Like(pattern);
    if (outerJoin) {
      project.where(conditions && ASExpression(customer["ID"]) == orders["CUSTOMER_ID"].outerJoin());
    } else {
      project.from(Join(innerJoin(customer, orders), customer["ID"] == orders["CUSTOMER_ID"]));
      project.where(conditions);
    }
    project.orderBy(ASOrder(customer["NAME"], OrderByExpression::ORDER_ASC) - orders["PLACED"]);
  }
};

void print(benchmark::State& state, bool outerJoin) {
  Query query(outerJoin);
  const ASExpression statement(query.project);
  const std::list<unsigned int> reorder;
  std::size_t length = 0;
  for (auto _ : state) {
    std::ostringstream out;
    std::list<base_buffer> params;
    std::list<ASExpression> collected;
    sql_test::CorePrinter printer(out, params, reorder, collected, false, 0);
    ASExpression(statement).visit(printer);
    length = out.str().size();
    benchmark::DoNotOptimize(params);
  }
  state.counters["chars"] = static_cast<double>(length);
}

void BM_PrintJoinedQuery(benchmark::State& state) { print(state, false); }
void BM_PrintOuterJoinedQuery(benchmark::State& state) { print(state, true); }

BENCHMARK(BM_PrintJoinedQuery);
BENCHMARK(BM_PrintOuterJoinedQuery);

} // namespace
