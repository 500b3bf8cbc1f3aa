/*
 * Tests the error path and the logger. processError reports to the backend set in the global
 * rdbms::error record, writes an error line through rdbms::logger when useLogger is set, and
 * throws an ASError carrying the code and any SQLSTATE and native error. Tests that change the
 * global record restore it through ErrorRecordGuard, and those that set a sink clear it through
 * SinkGuard, so later tests start from the initial state. The logger tests cover level filtering,
 * dropping lines during unwinding, re-entry from a sink, serial delivery across threads, and sink
 * replacement waiting for a running delivery.
 */
#include "rdbms/core/Error.h"
#include "rdbms/core/Log.h"
#include "tests/support/Failure.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

// Keeps every report it receives, so a test can check how many calls came and the module, code and
// message of each.
struct RecordingBackend : Platform::ErrorHandler::Backend {
  struct Report {
    std::string module;
    int code;
    std::string message;
  };
  void report(const char* module, int code, const std::string& message) override {
    reports.push_back({module, code, message});
  }
  std::vector<Report> reports;
};

// Restores rdbms::error after a test changed it.
struct ErrorRecordGuard {
  // Copied at construction, so the destructor puts back the backend, logger flag and module
  // whatever the test assigned.
  rdbms::ErrorRecord saved = rdbms::error;
  ~ErrorRecordGuard() { rdbms::error = saved; }
};

// Sets the sink of a logger of its own while it lives.
struct SinkGuard {
  Platform::Logger& logger;
  explicit SinkGuard(Platform::Logger& l, Platform::Logger::Sink sink) : logger(l) { logger.setSink(std::move(sink)); }
  // Clearing the sink on destruction keeps a lambda holding the test's locals from being called
  // after they are gone.
  ~SinkGuard() { logger.setSink(nullptr); }
};

// Gives the text of the exception processError throws, as captured by errorOf.
std::string messageOf(rdbms::RDBMS_ERROR code, const std::string& text) {
  return dorvan_test::errorOf([&] { rdbms::processError(code, text); });
}

TEST(Globals, HaveTheirInitialValues) {
  EXPECT_STREQ(rdbms::ModuleId, "RDBMS");
  EXPECT_EQ(rdbms::logger.name(), "RDBMS");
  EXPECT_EQ(rdbms::error.backend, nullptr);
  EXPECT_EQ(rdbms::error.logger, &rdbms::logger);
  EXPECT_STREQ(rdbms::error.module, "RDBMS");
  EXPECT_FALSE(rdbms::error.useLogger);
}

// With no backend and useLogger false, the initial state shown above, the message is thrown
// unchanged and nothing is logged.
TEST(ProcessError, ThrowsTheMessageAndLogsNothingByDefault) {
  dorvan_test::LogCapture log;
  EXPECT_EQ(messageOf(rdbms::RDBMS_GENERAL_ERROR, "[RDBMS]: something failed"), "[RDBMS]: something failed");
  EXPECT_TRUE(log.lines().empty());
}

// With both channels on: one report with code 1002 for the integrity error, and one Error-level
// line of the form "error <code> in <module>: <message>".
TEST(ProcessError, ReportsToTheInstalledBackendAndLogger) {
  ErrorRecordGuard guard;
  RecordingBackend backend;
  rdbms::error.backend = &backend;
  rdbms::error.useLogger = true;
  dorvan_test::LogCapture log;
  EXPECT_EQ(messageOf(rdbms::RDBMS_INTEGRITY_ERROR, "duplicate"), "duplicate");
  ASSERT_EQ(backend.reports.size(), 1u);
  EXPECT_EQ(backend.reports[0].module, "RDBMS");
  EXPECT_EQ(backend.reports[0].code, 1002);
  EXPECT_EQ(backend.reports[0].message, "duplicate");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].level, Platform::Logger::Error);
  EXPECT_EQ(log.lines()[0].text, "error 1002 in RDBMS: duplicate");
}

// Callers that catch std::logic_error keep working; those that catch ASError
// also learn the code, and the driver's SQLSTATE and native error when given.
TEST(ProcessError, ThrowsATypedErrorCarryingTheCode) {
  ErrorRecordGuard guard;
  RecordingBackend backend;
  rdbms::error.backend = &backend;
  try {
    // The duplicate-key code alone makes isDuplicateKey true, with an empty SQLSTATE and native
    // error 0, and it is not retryable.
    rdbms::processError(rdbms::RDBMS_DUPLICATE_KEY_ERROR, "[RDBMS]: twice");
  } catch (const rdbms::ASError& e) {
    EXPECT_STREQ(e.what(), "[RDBMS]: twice");
    EXPECT_EQ(e.code(), rdbms::RDBMS_DUPLICATE_KEY_ERROR);
    EXPECT_EQ(e.sqlState(), "");
    EXPECT_EQ(e.nativeError(), 0);
    EXPECT_TRUE(e.isDuplicateKey()) << "the library's own duplicate-key code";
    EXPECT_FALSE(e.isRetryable());
  }
  try {
    rdbms::processError(rdbms::RDBMS_GENERAL_ERROR, "deadlock", "40001", 1213);
  } catch (const std::logic_error& plain) {
    // Caught as std::logic_error, the object still casts to ASError; state "40001" with native
    // error 1213 is expected to count as a deadlock and be retryable.
    const auto* e = dynamic_cast<const rdbms::ASError*>(&plain);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(plain.what(), "deadlock");
    EXPECT_EQ(e->code(), rdbms::RDBMS_GENERAL_ERROR);
    EXPECT_EQ(e->sqlState(), "40001");
    EXPECT_EQ(e->nativeError(), 1213);
    EXPECT_TRUE(e->isDeadlock());
    EXPECT_TRUE(e->isRetryable());
  }
  // Each report reached the facility once, with its code.
  ASSERT_EQ(backend.reports.size(), 2u);
  // 1003 is the duplicate-key code and 1000 the general one, as ErrorCodes checks.
  EXPECT_EQ(backend.reports[0].code, 1003);
  EXPECT_EQ(backend.reports[1].code, 1000);
  EXPECT_EQ(backend.reports[1].message, "deadlock");
}

TEST(ASError, CopiesWithoutThrowingAndKeepsFiveCharactersOfState) {
  static_assert(std::is_nothrow_copy_constructible<rdbms::ASError>::value, "an exception copies without throwing");
  static_assert(std::is_base_of<std::logic_error, rdbms::ASError>::value, "callers catch std::logic_error");
  const rdbms::ASError original(rdbms::RDBMS_CONNECTION_ERROR, "gone", "08S01", 2013);
  rdbms::ASError copy = original;
  EXPECT_STREQ(copy.what(), "gone");
  EXPECT_EQ(copy.code(), rdbms::RDBMS_CONNECTION_ERROR);
  EXPECT_EQ(copy.sqlState(), "08S01");
  EXPECT_EQ(copy.nativeError(), 2013);
  EXPECT_TRUE(copy.isConnectionLost());
  // The SQLSTATE is cut to its first five characters: "HY000XYZ" keeps "HY000", while the shorter
  // "42" stays as given.
  EXPECT_EQ(rdbms::ASError(rdbms::RDBMS_GENERAL_ERROR, "x", "HY000XYZ", 0).sqlState(), "HY000");
  EXPECT_EQ(rdbms::ASError(rdbms::RDBMS_GENERAL_ERROR, "x", "42", 0).sqlState(), "42");

  // The column a failure was raised for travels with every copy, also into a batch's failure.
  EXPECT_EQ(copy.column(), "");
  EXPECT_EQ(copy.columnType(), 0);
  rdbms::ASError named(rdbms::RDBMS_GENERAL_ERROR, "too long");
  named.setColumn("NAME", 3, 12); // DB_VARCHAR, SQL_VARCHAR
  const rdbms::ASError kept = named;
  // ASBatchError is built from the failure and a row number; read through an ASError pointer it
  // gives the same column data as the copy.
  const rdbms::ASBatchError batch("row 3: too long", kept, 3);
  for (const rdbms::ASError* e : {&kept, static_cast<const rdbms::ASError*>(&batch)}) {
    EXPECT_EQ(e->column(), "NAME");
    EXPECT_EQ(e->columnType(), 3);
    EXPECT_EQ(e->columnSqlType(), 12);
  }
}

// The statement of a failure: the first record stays, copies and the errors
// made from the failure keep it, and what() does not change.
TEST(ASError, KeepsTheStatementItFailedIn) {
  rdbms::ASError failure(rdbms::RDBMS_DUPLICATE_KEY_ERROR, "duplicate", "23000", 1062);
  EXPECT_EQ(failure.statement(), "");
  EXPECT_EQ(failure.statementParameters(), "");
  // The later "COMMIT" call leaves statement and parameters as they were.
  failure.setStatement("INSERT INTO t VALUES (?, ?)", "1, '********'");
  failure.setStatement("COMMIT", "");
  EXPECT_EQ(failure.statement(), "INSERT INTO t VALUES (?, ?)");
  EXPECT_EQ(failure.statementParameters(), "1, '********'");
  EXPECT_STREQ(failure.what(), "duplicate");
  const rdbms::ASError copy = failure;
  EXPECT_EQ(copy.statement(), failure.statement());
  // Both ASBatchError and ASOutcomeUnknownError take the failure and keep its statement and
  // parameters; the batch also keeps the duplicate-key classification.
  const rdbms::ASBatchError batch("row 3 failed", failure, 3);
  EXPECT_EQ(batch.statement(), "INSERT INTO t VALUES (?, ?)");
  EXPECT_TRUE(batch.isDuplicateKey());
  const rdbms::ASOutcomeUnknownError unknown("commit", failure);
  EXPECT_EQ(unknown.statementParameters(), "1, '********'");
}

// The report checks above compare bare numbers, so these values are fixed.
TEST(ErrorCodes, HaveTheirValues) {
  EXPECT_EQ(rdbms::RDBMS_GENERAL_ERROR, 1000);
  EXPECT_EQ(rdbms::RDBMS_CONNECTION_ERROR, 1001);
  EXPECT_EQ(rdbms::RDBMS_INTEGRITY_ERROR, 1002);
  EXPECT_EQ(rdbms::RDBMS_DUPLICATE_KEY_ERROR, 1003);
}

TEST(Logging, BuildsALineOnlyWhenTheLevelAllowsIt) {
  // At level 30, lines above 30 are neither built nor written: expensive runs once, for the
  // level-30 line, and level 10 passes too.
  dorvan_test::LogCapture log(30);
  int built = 0;
  auto expensive = [&] {
    ++built;
    return "text";
  };
  RDBMS_LOG(40) << expensive();
  RDBMS_LOG(30) << expensive() << ' ' << 3;
  RDBMS_LOG(10) << "low";
  EXPECT_EQ(built, 1);
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0].text, "text 3");
  EXPECT_EQ(log.lines()[0].level, 30);
  EXPECT_EQ(log.lines()[1].text, "low");
}

TEST(Logging, DropsALineWhileAnExceptionPropagates) {
  dorvan_test::LogCapture log;
  auto fails = []() -> std::string { throw std::runtime_error("boom"); };
  // An exception thrown while a line is being built, or after an Entry got text but before it was
  // destroyed, discards that line.
  EXPECT_THROW(RDBMS_LOG(10) << "before " << fails(), std::runtime_error);
  try {
    Platform::Logger::Entry entry(rdbms::logger, 10);
    entry << "half";
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(log.lines().empty());
  // A line logged inside a handler that runs during unwinding is still written.
  try {
    throw std::runtime_error("x");
  } catch (...) {
    RDBMS_LOG(10) << "in handler";
  }
  // Only "in handler" is written; the two earlier lines were dropped.
  EXPECT_EQ(log.texts(), std::vector<std::string>{"in handler"});
}

// The sink runs outside the logger's lock: a sink that logs, or a failure
// reported through the logger from inside a sink, must not wait for ever. Such
// lines come after the line being delivered.
TEST(Logger, ASinkMayLogAndReportFailures) {
  // The sink logs and calls processError for the line "first"; the body runs under
  // finishesOrAborts from the watchdog support, and the lines it adds arrive after "first" and
  // before "second".
  ErrorRecordGuard guard;
  rdbms::error.useLogger = true;
  std::vector<std::string> lines;
  dorvan_test::finishesOrAborts([&] {
    // The global logger's level is saved and restored, so other tests keep theirs.
    const int before = rdbms::logger.level();
    rdbms::logger.setLevel(10);
    SinkGuard sink(rdbms::logger, [&](const std::string&, int, const std::string& text) {
      lines.push_back(text);
      if (text == "first") {
        RDBMS_LOG(10) << "from the sink";
        rdbms::processError(rdbms::RDBMS_GENERAL_ERROR, "failed in the sink");
      }
    });
    RDBMS_LOG(10) << "first";
    RDBMS_LOG(10) << "second";
    rdbms::logger.setLevel(before);
  });
  EXPECT_EQ(lines,
            (std::vector<std::string>{"first", "from the sink", "error 1000 in RDBMS: failed in the sink", "second"}));
}

// Lines written from several threads reach the sink whole, one at a time, and
// each thread's lines in the order it wrote them.
TEST(Logger, DeliversLinesOneAtATimeAndInOrder) {
  // A logger of its own at level 10; the sink counts the calls inside it at once, and a call
  // finding another inside counts as an overlap.
  Platform::Logger logger("T", 10);
  std::vector<std::string> lines;
  std::atomic<int> inside{0}, overlaps{0};
  SinkGuard sink(logger, [&](const std::string&, int, const std::string& text) {
    if (inside.fetch_add(1) != 0)
      ++overlaps;
    lines.push_back(text);
    inside.fetch_sub(1);
  });
  // 4 threads of 500 lines each give 2000 expected lines.
  const int threads = 4, perThread = 500;
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t)
    writers.emplace_back([&logger, t] {
      for (int i = 0; i < perThread; ++i)
        Platform::Logger::Entry(logger, 10) << "thread " << t << " line " << i;
    });
  for (auto& writer : writers)
    writer.join();
  EXPECT_EQ(overlaps.load(), 0);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * perThread));
  // next[t] is the index expected next from thread t, so a line out of order within its thread
  // fails.
  std::vector<int> next(threads, 0);
  for (const std::string& line : lines) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < threads) << line;
    EXPECT_EQ(i, next[static_cast<std::size_t>(t)]++) << line;
  }
}

// Replacing the sink waits for a line another thread is delivering to the old
// one, so the old sink's owner may go once setSink returns.
TEST(Logger, ReplacingTheSinkWaitsForADeliveryInProgress) {
  Platform::Logger logger("T", 10);
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  // The sink signals `entered` and then blocks on `released`, so the writer is inside delivery
  // when the replacer calls setSink(nullptr).
  logger.setSink([&entered, released](const std::string&, int, const std::string&) {
    entered.set_value();
    released.wait();
  });
  std::thread writer([&logger] { logger.write(10, "slow"); });
  entered.get_future().wait();
  std::atomic<bool> replaced{false};
  std::thread replacer([&] {
    logger.setSink(nullptr);
    replaced = true;
  });
  // The 50 ms pause gives setSink time to return if it did not wait; after release the writer ends
  // and the replacer can finish.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(replaced.load()) << "replaced while the old sink was still running";
  release.set_value();
  writer.join();
  replacer.join();
  EXPECT_TRUE(replaced.load());
}

TEST(Logger, ParsesLevelsFromText) {
  struct Case {
    const char* text;
    bool ok;
    int level;
  } cases[] = {{"40", true, 40},    {" debug ", true, 50}, {"WARNING", true, 30}, {"off", true, 0},
               {"error", true, 10}, {"", false, 0},        {"loud", false, 0},    {"-5", false, 0}};
  for (const auto& c : cases) {
    int level = -1;
    EXPECT_EQ(Platform::Logger::parseLevel(c.text, level), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(level, c.level) << c.text;
    }
  }
}

// "info" gives 40; an unparsable value returns false and keeps the level, and an unset variable
// also returns false.
TEST(Logger, TakesItsLevelFromTheEnvironment) {
  Platform::Logger l("T", 10);
  ::setenv("DORVAN_TEST_LEVEL_VAR", "info", 1);
  EXPECT_TRUE(l.setLevelFromEnvironment("DORVAN_TEST_LEVEL_VAR"));
  EXPECT_EQ(l.level(), 40);
  ::setenv("DORVAN_TEST_LEVEL_VAR", "nonsense", 1);
  EXPECT_FALSE(l.setLevelFromEnvironment("DORVAN_TEST_LEVEL_VAR"));
  EXPECT_EQ(l.level(), 40);
  ::unsetenv("DORVAN_TEST_LEVEL_VAR");
  EXPECT_FALSE(l.setLevelFromEnvironment("DORVAN_TEST_LEVEL_VAR"));
}

} // namespace
