// The diagnostics routine and the check functions, fed with scripted
// diagnostic records in place of SQLGetDiagRec.

#include "rdbms/odbc/Diagnostics.h"
#include "rdbms/odbc/detail/DiagnosticsDetail.h"

#include "rdbms/core/Error.h"
#include "tests/support/ErrorPredicates.h"
#include "tests/support/Failure.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using rdbms::detail::Accept;

// One scripted answer. rc is what the fake SQLGetDiagRec returns for this record number.
// textLength is reported on its own, so a case can claim a length that differs from the text, such
// as 5000 with an empty text.
struct Record {
  SQLRETURN rc;
  const char* state;
  SQLINTEGER nativeError;
  std::string text;
  SQLSMALLINT textLength;
};

// Builds a successful record whose reported length matches its text, e.g. "first;" gives 6.
Record rec(const char* state, SQLINTEGER nativeError, const std::string& text) {
  return {SQL_SUCCESS, state, nativeError, text, static_cast<SQLSMALLINT>(text.size())};
}

// Plays back its records as SQLGetDiagRec would, then reports SQL_NO_DATA, and
// remembers how it was called.
struct ScriptedDiagnostics {
  std::vector<Record> records;
  struct Call {
    SQLSMALLINT handleType;
    SQLHANDLE handle;
    SQLSMALLINT record;
    SQLSMALLINT bufferLength;
  };
  std::vector<Call> calls;

  // Returns a callable shaped like SQLGetDiagRec that captures this, so the ScriptedDiagnostics
  // must outlive every use of it. Record numbers are 1-based: 1 reads records[0]. Any number past
  // the end gives SQL_NO_DATA, which is how handleError learns that the list has ended.
  rdbms::detail::DiagRecSource source() {
    return [this](SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* state, SQLINTEGER* nativeError,
                  SQLCHAR* text, SQLSMALLINT bufferLength, SQLSMALLINT* textLength) -> SQLRETURN {
      calls.push_back({handleType, handle, record, bufferLength});
      if (record < 1 || static_cast<size_t>(record) > records.size())
        return SQL_NO_DATA;
      const Record& r = records[record - 1];
      // Only a successful record fills the state and text buffers; other return codes leave them
      // untouched but still report textLength, so truncation and failure replies can be staged.
      if (r.rc == SQL_SUCCESS) {
        std::strcpy(reinterpret_cast<char*>(state), r.state);
        *nativeError = r.nativeError;
        std::strcpy(reinterpret_cast<char*>(text), r.text.c_str());
      }
      *textLength = r.textLength;
      return r.rc;
    };
  }
};

struct Outcome {
  bool thrown = false;
  std::string message;
  int code = 0;
};

// Runs `f` with a recording error backend installed and tells what it reported.
template <class F> Outcome outcomeOf(F f) {
  // The recorder is created before f runs, so it sees a report made inside f. A message of "no
  // error" means nothing was thrown; that case is turned into thrown=false with an empty message.
  dorvan_test::ReportedCodes reports;
  Outcome out;
  out.message = dorvan_test::errorOf(f);
  out.thrown = out.message != "no error";
  if (!out.thrown)
    out.message.clear();
  out.code = reports.last();
  return out;
}

// A non-null value that is never dereferenced. The scripted source only records it, and it
// reappears printed in the invalid-handle message "SQL_INVALID_HANDLE: 0x1234".
void* const someHandle = reinterpret_cast<void*>(0x1234);

// Per the table, the first record picks the code. States 08001–08007 and 08S01 give 1001. 23000,
// 23505 and 40002 give 1002. Native 2627 under a non-integrity state gives 1003. Anything else,
// including the near miss 08S02 and 28000, gives 1000.
TEST(HandleError, ChoosesTheCodeFromTheFirstRecordAndJoinsAllTexts) {
  struct Case {
    std::vector<Record> records;
    int code;
    std::string message;
  } cases[] = {
      {{rec("08001", 2002, "cannot connect")}, 1001, "cannot connect"},
      {{rec("08002", 0, "a")}, 1001, "a"},
      {{rec("08003", 0, "a")}, 1001, "a"},
      {{rec("08004", 0, "a")}, 1001, "a"},
      {{rec("08007", 0, "a")}, 1001, "a"},
      {{rec("08S01", 2013, "link lost")}, 1001, "link lost"},
      {{rec("23000", 1062, "duplicate")}, 1002, "duplicate"},
      {{rec("23505", 0, "unique violation")}, 1002, "unique violation"},
      {{rec("23000", 2627, "duplicate")}, 1002, "duplicate"},
      {{rec("40002", 0, "on commit")}, 1002, "on commit"},
      {{rec("HY000", 2627, "duplicate key")}, 1003, "duplicate key"},
      {{rec("42S02", 2627, "no table")}, 1003, "no table"},
      {{rec("HY000", 1062, "other")}, 1000, "other"},
      {{rec("08S02", 0, "near miss")}, 1000, "near miss"},
      {{rec("28000", 1045, "denied")}, 1000, "denied"},
      // Only the first record chooses; the texts follow each other with nothing between.
      {{rec("HY000", 2627, "first."), rec("23000", 0, "second."), rec("08S01", 0, "third.")},
       1003,
       "first.second.third."},
      {{rec("01004", 0, "warning "), rec("23000", 0, "integrity")}, 1000, "warning integrity"},
  };
  for (const auto& c : cases) {
    ScriptedDiagnostics diag;
    diag.records = c.records;
    const Outcome out =
        outcomeOf([&] { rdbms::detail::handleError(SQL_ERROR, SQL_HANDLE_STMT, someHandle, false, diag.source()); });
    // The label names the first record's SQLSTATE and the expected message, so a failing row of
    // the table can be identified.
    const std::string label = c.records[0].state + std::string(" ") + c.message;
    EXPECT_TRUE(out.thrown) << label;
    EXPECT_EQ(out.message, c.message) << label;
    EXPECT_EQ(out.code, c.code) << label;
    // Every record was asked for, in order, then one more to find the end.
    ASSERT_EQ(diag.calls.size(), c.records.size() + 1) << label;
    for (size_t i = 0; i < diag.calls.size(); ++i) {
      EXPECT_EQ(diag.calls[i].record, static_cast<SQLSMALLINT>(i + 1));
      EXPECT_EQ(diag.calls[i].handleType, SQL_HANDLE_STMT);
      EXPECT_EQ(diag.calls[i].handle, someHandle);
      // handleError always offers a 4096-byte text buffer; the "more then 4K" cases below depend
      // on that size.
      EXPECT_EQ(diag.calls[i].bufferLength, 4096);
    }
  }
}

// The typed error carries the first record's SQLSTATE (as the driver gave it)
// and native error, and its predicates name the condition.
TEST(HandleError, ThrowsATypedErrorClassifiedByTheFirstRecord) {
  struct Case {
    const char* state;
    SQLINTEGER nativeError;
    int code;
    const char* predicates;
  } cases[] = {
      // The connection went away.
      {"08S01", 2013, 1001, "lost"},
      {"08S01", 2006, 1001, "lost"},
      {"HY000", 2013, 1000, "lost"},
      {"HY000", 2006, 1000, "lost"},
      {"HY000", 2055, 1000, "lost"},
      {"08003", 0, 1001, "lost"},
      {"08007", 0, 1001, "lost"},
      // None came about.
      {"08001", 0, 1001, "connect"},
      {"08004", 1040, 1001, "connect"},
      {"HY000", 2002, 1001, "connect"},
      {"HY000", 2003, 1001, "connect"},
      {"HY000", 2005, 1001, "connect"},
      // How a connect reports a server that stopped answering in the handshake.
      {"08001", 2013, 1001, "connect"},
      // Duplicate keys: the native number confirmed by the integrity SQLSTATE, or the library's own code.
      {"23000", 1062, 1002, "duplicate"},
      {"23000", 1586, 1002, "duplicate"},
      {"23000", 1022, 1002, "duplicate"},
      {"23505", 1062, 1002, "duplicate"},
      {"23000", 2627, 1002, "duplicate"},
      {"HY000", 2627, 1003, "duplicate"},
      {"HY000", 1062, 1000, ""},
      {"23000", 1048, 1002, ""},
      {"23000", 1452, 1002, ""},
      {"40002", 0, 1002, ""},
      // Worth running the transaction again: deadlock or certification conflict, lock wait, node not ready.
      {"40001", 1213, 1000, "deadlock retryable"},
      {"40001", 0, 1000, "deadlock retryable"},
      {"HY000", 1205, 1000, "lockwait retryable"},
      {"08S01", 1047, 1001, "notready retryable"},
      {"HY000", 1180, 1000, "notready retryable"},
      // Statement text and privileges.
      {"42000", 1064, 1000, "syntax"},
      {"42000", 1149, 1000, "syntax"},
      {"28000", 1045, 1000, "access"},
      {"28000", 1698, 1000, "access"},
      {"28000", 0, 1000, "access"},
      {"42000", 1044, 1000, "access"},
      {"42000", 1142, 1000, "access"},
      {"42000", 1143, 1000, "access"},
      {"42000", 1227, 1000, "access"},
      {"42000", 1370, 1000, "access"},
      // Nothing a program reacts to in particular.
      {"42S02", 1146, 1000, ""},
      {"HY000", 0, 1000, ""},
      {"42000", 0, 1000, ""},
  };
  for (const auto& c : cases) {
    ScriptedDiagnostics diag;
    // Only the first record counts: the second would read as a deadlock.
    diag.records = {rec(c.state, c.nativeError, "first;"), rec("40001", 1213, "second")};
    const std::string label = c.state + std::string("/") + std::to_string(c.nativeError);
    // Exactly one report is expected per error, carrying the same code as the thrown error.
    dorvan_test::ReportedCodes reports;
    try {
      rdbms::detail::handleError(SQL_ERROR, SQL_HANDLE_STMT, someHandle, false, diag.source());
      ADD_FAILURE() << label << ": not thrown";
    } catch (const rdbms::ASError& e) {
      EXPECT_STREQ(e.what(), "first;second") << label;
      EXPECT_EQ(e.code(), c.code) << label;
      // The SQLSTATE is kept exactly as the first record gave it, even when the code maps it to
      // another class; e.g. 08S01/1047 gives code 1001 with "notready retryable".
      EXPECT_EQ(e.sqlState(), c.state) << label;
      EXPECT_EQ(e.nativeError(), c.nativeError) << label;
      EXPECT_EQ(dorvan_test::predicatesOf(e), c.predicates) << label;
      // The report was delivered, with the same code, before the error was thrown.
      EXPECT_EQ(reports.codes(), std::vector<int>{c.code}) << label;
    }
  }
}

// Failures of SQLGetDiagRec itself come from no record: no SQLSTATE, no native error.
TEST(HandleError, DiagnosticFailuresCarryNoSqlState) {
  // SQL_NO_DATA at record 1 means the handle has no diagnostics at all.
  const Record none{SQL_NO_DATA, "", 0, "", 0};
  // Three cases: no record; SQLGetDiagRec failing on record 1; failing on record 2 after a good
  // deadlock record. In the last case, the good record's 40001/1213 must not leak into the error.
  for (const auto& records : {std::vector<Record>{none}, std::vector<Record>{{SQL_ERROR, "", 0, "", 0}},
                              std::vector<Record>{rec("40001", 1213, "first"), {SQL_ERROR, "", 0, "", 0}}}) {
    ScriptedDiagnostics diag;
    diag.records = records;
    try {
      rdbms::detail::handleError(SQL_ERROR, SQL_HANDLE_STMT, someHandle, false, diag.source());
      ADD_FAILURE() << "not thrown";
    } catch (const rdbms::ASError& e) {
      EXPECT_EQ(e.code(), rdbms::RDBMS_GENERAL_ERROR) << e.what();
      EXPECT_EQ(e.sqlState(), "") << e.what();
      EXPECT_EQ(e.nativeError(), 0) << e.what();
      EXPECT_EQ(dorvan_test::predicatesOf(e), "") << e.what();
    }
  }
}

// Return codes are printed as numbers: SQL_ERROR as -1, SQL_SUCCESS_WITH_INFO as 1, SQL_NEED_DATA
// as 99. A truncation reply is judged by its length: 5000 exceeds the 4096 buffer and gets the
// "more then 4K" message, while exactly 4096 gets the "less then 4K" one.
TEST(HandleError, ReportsFailuresOfSQLGetDiagRecItself) {
  const Record none{SQL_NO_DATA, "", 0, "", 0};
  struct Case {
    const char* label;
    std::vector<Record> records;
    short returnCode;
    bool infoOnly;
    std::string message;
  } cases[] = {
      {"no record",
       {none},
       SQL_ERROR,
       false,
       "A previous ODBC call returned \"-1\" but SQLGetDiagRec cannot find error message for it."},
      {"no record for a warning",
       {none},
       SQL_SUCCESS_WITH_INFO,
       true,
       "A previous ODBC call returned \"1\" but SQLGetDiagRec cannot find error message for it."},
      {"text longer than the buffer",
       {{SQL_SUCCESS_WITH_INFO, "", 0, "", 5000}},
       SQL_ERROR,
       false,
       "SQLGetDiagRec returned that error message is more then 4K. It is too long."},
      {"truncated without a longer length",
       {{SQL_SUCCESS_WITH_INFO, "", 0, "", 4096}},
       SQL_ERROR,
       true,
       "SQLGetDiagRec returned SQL_SUCCESS_WITH_INFO and the returned text lenght is less then 4K."},
      {"invalid handle",
       {{SQL_INVALID_HANDLE, "", 0, "", 0}},
       SQL_ERROR,
       false,
       "SQLGetDiagRec returned SQL_INVALID_HANDLE: 0x1234"},
      {"error", {{SQL_ERROR, "", 0, "", 0}}, SQL_ERROR, false, "SQLGetDiagRec returned \"-1\". It is unsupported."},
      {"need data",
       {{SQL_NEED_DATA, "", 0, "", 0}},
       SQL_ERROR,
       true,
       "SQLGetDiagRec returned \"99\". It is unsupported."},
      {"error on a later record",
       {rec("23000", 0, "first"), {SQL_ERROR, "", 0, "", 0}},
       SQL_ERROR,
       false,
       "SQLGetDiagRec returned \"-1\". It is unsupported."},
  };
  // Each case throws, even when infoOnly is set, because the diagnostics themselves could not be
  // read.
  for (const auto& c : cases) {
    ScriptedDiagnostics diag;
    diag.records = c.records;
    dorvan_test::LogCapture log;
    const Outcome out = outcomeOf(
        [&] { rdbms::detail::handleError(c.returnCode, SQL_HANDLE_DBC, someHandle, c.infoOnly, diag.source()); });
    EXPECT_TRUE(out.thrown) << c.label;
    EXPECT_EQ(out.message, c.message) << c.label;
    EXPECT_EQ(out.code, 1000) << c.label;
    // None of these failures writes a log line, including the infoOnly cases.
    EXPECT_TRUE(log.lines().empty()) << c.label;
  }
}

// With infoOnly set and readable records, nothing is thrown. The texts are joined with nothing
// between them, prefixed "DIAGNOSTICS: ", and written as one line at level 50.
TEST(HandleError, InfoOnlyLogsTheJoinedTextAtLevel50) {
  ScriptedDiagnostics diag;
  diag.records = {rec("01004", 0, "truncated;"), rec("01S02", 0, "option changed")};
  {
    dorvan_test::LogCapture log;
    const Outcome out = outcomeOf(
        [&] { rdbms::detail::handleError(SQL_SUCCESS_WITH_INFO, SQL_HANDLE_DBC, someHandle, true, diag.source()); });
    EXPECT_FALSE(out.thrown) << out.message;
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].level, 50);
    EXPECT_EQ(log.lines()[0].text, "DIAGNOSTICS: truncated;option changed");
  }
  {
    // Below level 50 nothing is written.
    dorvan_test::LogCapture log(40);
    // diag is reused, so its records are read again from record 1 on this second call.
    rdbms::detail::handleError(SQL_SUCCESS_WITH_INFO, SQL_HANDLE_DBC, someHandle, true, diag.source());
    EXPECT_TRUE(log.lines().empty());
  }
}

// Success passes only SQL_SUCCESS. SuccessWithInfo also lets SQL_SUCCESS_WITH_INFO through as a
// logged warning. SuccessWithInfoWithData additionally passes SQL_NO_DATA silently. Every other
// code fails and throws the record's text.
TEST(CheckFunctions, AcceptOnlyTheirReturnCodes) {
  enum Result { PASSES, WARNS, FAILS };
  struct Case {
    Accept accept;
    short rc;
    Result result;
  } cases[] = {
      {Accept::Success, SQL_SUCCESS, PASSES},
      {Accept::Success, SQL_SUCCESS_WITH_INFO, FAILS},
      {Accept::Success, SQL_NO_DATA, FAILS},
      {Accept::Success, SQL_ERROR, FAILS},
      {Accept::SuccessWithInfo, SQL_SUCCESS, PASSES},
      {Accept::SuccessWithInfo, SQL_SUCCESS_WITH_INFO, WARNS},
      {Accept::SuccessWithInfo, SQL_NO_DATA, FAILS},
      {Accept::SuccessWithInfo, SQL_ERROR, FAILS},
      {Accept::SuccessWithInfo, SQL_NEED_DATA, FAILS},
      {Accept::SuccessWithInfoWithData, SQL_SUCCESS, PASSES},
      {Accept::SuccessWithInfoWithData, SQL_SUCCESS_WITH_INFO, WARNS},
      {Accept::SuccessWithInfoWithData, SQL_NO_DATA, PASSES},
      {Accept::SuccessWithInfoWithData, SQL_ERROR, FAILS},
      {Accept::SuccessWithInfoWithData, SQL_NEED_DATA, FAILS},
      {Accept::SuccessWithInfoWithData, SQL_INVALID_HANDLE, FAILS},
  };
  for (const auto& c : cases) {
    const std::string label = "check " + std::to_string(static_cast<int>(c.accept)) + " of " + std::to_string(c.rc);
    ScriptedDiagnostics diag;
    diag.records = {rec("01000", 0, "the driver's text")};
    dorvan_test::LogCapture log;
    // The starting value -100 matches none of the tested return codes, so the PASSES and WARNS
    // checks show that check really returned the code it was given.
    short returned = -100;
    const Outcome out =
        outcomeOf([&] { returned = rdbms::detail::check(c.rc, SQL_HANDLE_STMT, someHandle, c.accept, diag.source()); });
    switch (c.result) {
    case PASSES:
      EXPECT_FALSE(out.thrown) << label;
      EXPECT_EQ(returned, c.rc) << label;
      EXPECT_TRUE(diag.calls.empty()) << label; // no diagnostics are read for an accepted code
      EXPECT_TRUE(log.lines().empty()) << label;
      break;
    case WARNS:
      EXPECT_FALSE(out.thrown) << label;
      EXPECT_EQ(returned, c.rc) << label;
      // A tolerated warning reads the diagnostics and logs them instead of throwing.
      EXPECT_EQ(log.texts(), std::vector<std::string>{"DIAGNOSTICS: the driver's text"}) << label;
      break;
    case FAILS:
      EXPECT_TRUE(out.thrown) << label;
      EXPECT_EQ(out.message, "the driver's text") << label;
      EXPECT_TRUE(log.lines().empty()) << label;
      break;
    }
  }
}

// The script is empty, so record 1 gives SQL_NO_DATA. A warning that comes with no diagnostic
// record is treated like an error with none and throws.
TEST(CheckFunctions, AWarningWithoutAnyRecordIsAFailure) {
  ScriptedDiagnostics diag;
  const Outcome out = outcomeOf([&] {
    rdbms::detail::check(SQL_SUCCESS_WITH_INFO, SQL_HANDLE_DBC, someHandle, Accept::SuccessWithInfo, diag.source());
  });
  EXPECT_TRUE(out.thrown);
  EXPECT_EQ(out.message, "A previous ODBC call returned \"1\" but SQLGetDiagRec cannot find error message for it.");
}

// The public functions read the driver manager's own diagnostics.
TEST(CheckFunctions, UseTheDriverManager) {
  // Accepted codes return without reading diagnostics, so a null handle is never touched here.
  EXPECT_EQ(rdbms::CheckSuccess(SQL_SUCCESS, SQL_HANDLE_STMT, nullptr), SQL_SUCCESS);
  EXPECT_EQ(rdbms::CheckSuccessWithInfo(SQL_SUCCESS, SQL_HANDLE_STMT, nullptr), SQL_SUCCESS);
  // Reading diagnostics of a null handle would fail, so none are read for SQL_NO_DATA.
  EXPECT_EQ(rdbms::CheckSuccessWithInfoWithData(SQL_NO_DATA, SQL_HANDLE_STMT, nullptr), SQL_NO_DATA);
  // SQL_NO_DATA is not accepted by CheckSuccessWithInfo, so diagnostics are requested from the
  // driver manager for a null DBC. It answers SQL_INVALID_HANDLE, and the null handle is printed
  // as "0".
  const Outcome out = outcomeOf([] { rdbms::CheckSuccessWithInfo(SQL_NO_DATA, SQL_HANDLE_DBC, nullptr); });
  EXPECT_TRUE(out.thrown);
  EXPECT_EQ(out.message, "SQLGetDiagRec returned SQL_INVALID_HANDLE: 0");
  EXPECT_EQ(out.code, 1000);
  // The public handleError reads from the driver manager too; with infoOnly set it still throws
  // when diagnostics cannot be read.
  const Outcome direct = outcomeOf([] { rdbms::handleError(SQL_ERROR, SQL_HANDLE_ENV, nullptr, true); });
  EXPECT_EQ(direct.message, "SQLGetDiagRec returned SQL_INVALID_HANDLE: 0");
}

// A null argument yields "". Any other argument comes back as the same pointer: EXPECT_EQ on
// unsigned char pointers compares addresses, not text.
TEST(GetStrForLogging, GivesAnEmptyStringForNull) {
  EXPECT_STREQ(reinterpret_cast<const char*>(rdbms::getStrForLogging(nullptr)), "");
  const unsigned char text[] = "orders";
  EXPECT_EQ(rdbms::getStrForLogging(text), text);
}

} // namespace
