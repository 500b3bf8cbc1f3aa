// What the short road costs over the long one, per row:
//  - typed reads: N rows (an INT, a VARCHAR and a DATETIME(6) column) fetched
//    through a query cursor into a table value's buffers, each value read
//    with get<T>() beside the same loop reading through typed handles kept
//    outside it (and, for the record, the same rows as tuples with rows<T...>);
//  - one-call statements: an INSERT run N times with session.execute(sql,
//    values...) beside the same statement kept prepared by hand (a text cursor
//    whose parameter buffers take the values), both in one transaction that is
//    rolled back; and a point SELECT by key with session.queryValue<T> beside
//    a text cursor kept by hand.
// The long road stands in the "ODBC" column of scripts/bench-odbc.sh, which
// runs it under callgrind and prints instruction ratios first.
//
//   typed_bench [N] [repetitions]
//
// The server comes from DORVAN_TEST_SERVER_ENV (the file scripts/test-server.sh
// or scripts/pg-server.sh writes) or the DORVAN_TEST_* variables.

#include "BenchSupport.h"
#include "rdbms/rdbms.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

using dorvan_bench::after2001;
using dorvan_bench::best;
using dorvan_bench::compare;
using dorvan_bench::Loop;
using dorvan_bench::numbers;
using dorvan_bench::serverConfig;
using dorvan_bench::tableOptions;
using dorvan_bench::timestampType;

using namespace rdbms;
using Micros = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

using Sum = dorvan_bench::RowSum;

ASCursor selectAll(ASSession& session, ASDomain& rows) {
  ASCursor cursor = session.cursor();
  cursor.Project() << rows["id"] << rows["name"] << rows["created"];
  return cursor;
}

// ---- typed reads

__attribute__((noinline)) Sum fetchLoopThroughHandles(ASSession& session, ASDomain& rows) {
  ASCursor cursor = selectAll(session, rows);
  const DBInt id(rows["id"].getBinding());
  const DBVStr name(rows["name"].getBinding());
  const DBTimestamp created(rows["created"].getBinding());
  Sum sum;
  while (cursor.Fetch()) {
    sum.ids += id.value();
    sum.textBytes += static_cast<long long>(name.value().size());
    sum.times += created.microseconds();
  }
  return sum;
}

__attribute__((noinline)) Sum fetchLoopWithTypedReads(ASSession& session, ASDomain& rows) {
  ASCursor cursor = selectAll(session, rows);
  const base_buffer id = rows["id"].getBinding();
  const base_buffer name = rows["name"].getBinding();
  const base_buffer created = rows["created"].getBinding();
  Sum sum;
  while (cursor.Fetch()) {
    sum.ids += *id.get<int>();
    sum.textBytes += static_cast<long long>(name.get<std::string_view>()->size());
    sum.times += created.get<Micros>()->time_since_epoch().count();
  }
  return sum;
}

__attribute__((noinline)) Sum fetchLoopAsTuples(ASSession& session, ASDomain& rows) {
  Sum sum;
  for (const auto& [id, name, created] : rdbms::rows<int, std::string_view, Micros>(selectAll(session, rows))) {
    sum.ids += id;
    sum.textBytes += static_cast<long long>(name.size());
    sum.times += created.time_since_epoch().count();
  }
  return sum;
}

// ---- one-call statements

const std::string insertText = "INSERT INTO bench_typed_copy (id, name) VALUES (?, ?)";
const std::string selectText = "SELECT name FROM bench_typed WHERE id = ?";

std::string nameOf(int i) { return "copy-" + std::to_string(i); }

__attribute__((noinline)) long long insertsByHand(ASSession& session, int n) {
  DBInt id;
  DBVStr name(40);
  ASCursor insert = session.toPlain().cursor(insertText, {id, name});
  long long inserted = 0;
  for (int i = 1; i <= n; ++i) {
    id = i;
    name = nameOf(i);
    insert.execute();
    inserted += insert.affectedRows();
  }
  return inserted;
}

__attribute__((noinline)) long long insertsOneCall(ASSession& session, int n) {
  long long inserted = 0;
  for (int i = 1; i <= n; ++i)
    inserted += session.execute(insertText, i, nameOf(i));
  return inserted;
}

__attribute__((noinline)) long long pointSelectsByHand(ASSession& session, int n) {
  DBInt key;
  ASCursor select = session.toPlain().cursor(selectText, {key});
  const DBVStr name(select[0]);
  long long bytes = 0;
  for (int i = 1; i <= n; ++i) {
    key = i;
    select.execute();
    if (select.Fetch())
      bytes += static_cast<long long>(name.value().size());
  }
  return bytes;
}

__attribute__((noinline)) long long pointSelectsOneCall(ASSession& session, int n) {
  long long bytes = 0;
  for (int i = 1; i <= n; ++i)
    bytes += static_cast<long long>(session.queryValue<std::string_view>(selectText, i).size());
  return bytes;
}

} // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 5;
  try {
    ASDatabase db{Config(serverConfig(), {})};
    ASSession session = db.session();
    session.setAutoCommit(true);
    session.Execute("DROP TABLE IF EXISTS bench_typed");
    session.Execute("DROP TABLE IF EXISTS bench_typed_copy");
    session.Execute("CREATE TABLE bench_typed (id INT PRIMARY KEY, name VARCHAR(40), created " + timestampType() +
                    "(6))" + tableOptions());
    session.Execute("CREATE TABLE bench_typed_copy (id INT PRIMARY KEY, name VARCHAR(40))" + tableOptions());
    session.Execute("INSERT INTO bench_typed SELECT seq, CONCAT('name-', seq), " +
                    after2001("seq * 7919", "MICROSECOND") + " FROM " + numbers(rows));
    ASDomain table = session.domain("bench_typed");

    Sum handles, typed, tuples;
    const Loop fetchHandles{"typed.handles", [&] { handles = fetchLoopThroughHandles(session, table); }};
    const Loop fetchTyped{"typed.get", [&] { typed = fetchLoopWithTypedReads(session, table); }};
    const Loop fetchTuples{"typed.rows", [&] { tuples = fetchLoopAsTuples(session, table); }};
    std::vector<double> t = best(repetitions, {fetchHandles, fetchTyped, fetchTuples});
    if (!(handles == typed) || !(handles == tuples)) {
      std::cerr << "The fetch loops read different rows\n";
      return 1;
    }
    compare("fetch loop: get<T>() beside typed handles", rows, fetchHandles, t[0], fetchTyped, t[1], 1.05);
    compare("fetch loop: rows<T...> beside typed handles", rows, fetchHandles, t[0], fetchTuples, t[2]);

    long long byHand = 0, oneCall = 0;
    session.setAutoCommit(false);
    const Loop insertByHand{"oneCall.insert-kept", [&] { byHand = insertsByHand(session, rows); }};
    const Loop insertOneCall{"oneCall.insert", [&] { oneCall = insertsOneCall(session, rows); }};
    t = best(repetitions, {insertByHand, insertOneCall}, [&] { session.Rollback(); });
    session.setAutoCommit(true);
    if (byHand != rows || oneCall != rows) {
      std::cerr << "The insert loops inserted " << byHand << " and " << oneCall << " rows\n";
      return 1;
    }
    compare("INSERT: session.execute beside one kept by hand", rows, insertByHand, t[0], insertOneCall, t[1], 1.05);

    const Loop selectByHand{"oneCall.select-kept", [&] { byHand = pointSelectsByHand(session, rows); }};
    const Loop selectOneCall{"oneCall.select", [&] { oneCall = pointSelectsOneCall(session, rows); }};
    t = best(repetitions, {selectByHand, selectOneCall});
    if (byHand != oneCall) {
      std::cerr << "The point-select loops read different rows\n";
      return 1;
    }
    compare("point SELECT: queryValue beside one kept by hand", rows, selectByHand, t[0], selectOneCall, t[1], 1.05);

    session.Execute("DROP TABLE IF EXISTS bench_typed");
    session.Execute("DROP TABLE IF EXISTS bench_typed_copy");
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
