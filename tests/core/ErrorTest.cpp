#include "rdbms/core/Error.h"
#include "rdbms/core/Log.h"
#include "tests/support/Failure.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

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
  rdbms::ErrorRecord saved = rdbms::error;
  ~ErrorRecordGuard() { rdbms::error = saved; }
};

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

TEST(ProcessError, ThrowsTheMessageAndLogsNothingByDefault) {
  dorvan_test::LogCapture log;
  EXPECT_EQ(messageOf(rdbms::RDBMS_GENERAL_ERROR, "[RDBMS]: something failed"), "[RDBMS]: something failed");
  EXPECT_TRUE(log.lines().empty());
}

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

TEST(ErrorCodes, HaveTheirValues) {
  EXPECT_EQ(rdbms::RDBMS_GENERAL_ERROR, 1000);
  EXPECT_EQ(rdbms::RDBMS_CONNECTION_ERROR, 1001);
  EXPECT_EQ(rdbms::RDBMS_INTEGRITY_ERROR, 1002);
  EXPECT_EQ(rdbms::RDBMS_DUPLICATE_KEY_ERROR, 1003);
}

TEST(Logging, BuildsALineOnlyWhenTheLevelAllowsIt) {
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
  EXPECT_EQ(log.texts(), std::vector<std::string>{"in handler"});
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
