// What generating the SQL text of a typical query costs per statement: ten
// columns of two tables, a join, five conditions and an ORDER BY, printed by
// the core printer. A cursor pays this each time its query has changed.

#include "bench/TypicalQuery.h"
#include "tests/sql/SqlTestSupport.h"

#include <benchmark/benchmark.h>

#include <sstream>

using namespace rdbms;

namespace {

using dorvan_bench::customerColumns;
using dorvan_bench::orderColumns;
using dorvan_bench::TypicalQuery;

struct Query {
  ASDatabase db{*new dorvan_test::TestDatabaseImp(Config({}, {{"CUSTOMER", customerColumns}, {"ORDERS", orderColumns}}),
                                                  nullptr)};
  ASDomain customer = sql_test::table("CUSTOMER", "C", db);
  ASDomain orders = sql_test::table("ORDERS", "O", db);
  TypicalQuery values;
  ASProject project;

  // `outerJoin`: the join is written as a vendor outer-join condition instead
  // of an explicit INNER JOIN.
  explicit Query(bool outerJoin) {
    TypicalQuery::columns(project, customer, orders);
    ASExpression conditions = values.conditions(customer, orders);
    if (outerJoin) {
      project.where(conditions && ASExpression(customer["ID"]) == orders["CUSTOMER_ID"].outerJoin());
    } else {
      project.from(Join(innerJoin(customer, orders), TypicalQuery::joined(customer, orders)));
      project.where(conditions);
    }
    project.orderBy(TypicalQuery::order(customer, orders));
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
