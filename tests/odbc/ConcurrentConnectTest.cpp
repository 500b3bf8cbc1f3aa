// Several threads opening connections on one shared environment at once, as an
// application opening sessions from several threads does. Run under
// ThreadSanitizer too (label "concurrency").

#include "rdbms/odbc/ODBCHandles.h"

#include "tests/odbc/OdbcServerSupport.h"
#include "tests/support/Failure.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every thread waits on the shared future, so all 18 connects (6 threads, 3 each) start together
// once set_value runs and contend for the one environment at the same time.
TEST(ConcurrentConnects, ThreadsSharingAnEnvironmentAllGetTheirOwnConnection) {
  const rdbms::ENVHandle env(false, rdbms::STR_BINDING_UTF8);
  const std::string connectionString = dorvan_test::server().connectionString();
  const int threadCount = 6, connectsPerThread = 3;
  std::promise<void> start;
  const std::shared_future<void> started = start.get_future().share();
  struct Outcome {
    // errorOf yields "no error" when the lambda throws nothing, so a thread that never records its
    // error keeps a value that passes the check below.
    std::string error = "no error";
    std::vector<long long> ids;
  };
  std::vector<Outcome> outcomes(threadCount);
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t)
    threads.emplace_back([&, t] {
      started.wait();
      outcomes[t].error = dorvan_test::errorOf([&] {
        for (int k = 0; k < connectsPerThread; ++k) {
          const rdbms::DBCHandle dbc(env, connectionString);
          // Each connection is closed at the end of its loop pass, before the next one opens.
          outcomes[t].ids.push_back(odbc_test::number(dbc, "SELECT CONNECTION_ID()"));
        }
      });
    });
  start.set_value();
  for (std::thread& thread : threads)
    thread.join();

  std::set<long long> distinct;
  for (const Outcome& outcome : outcomes) {
    EXPECT_EQ(outcome.error, "no error");
    distinct.insert(outcome.ids.begin(), outcome.ids.end());
  }
  // 6 × 3 = 18 distinct ids are expected; two handles answering with the same id would shrink the
  // set and fail this check.
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(threadCount * connectsPerThread));
}

} // namespace
