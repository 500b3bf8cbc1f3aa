// The rules of the ODBC layer that the real driver never exercises, pinned
// with a scripted driver in place of the driver manager's functions: row counts
// of SQL_NO_DATA, warnings that hide a server's error, the row a parameter
// array's status names, long-data promotion of parameters, the connection's
// string binding, warnings that name their column, serialised connects, and
// the checks made before anything reaches the driver. No server needed.

#include "rdbms/odbc/ODBCHandles.h"
#include "rdbms/odbc/backend/ODBCInsertBatch.h"
#include "rdbms/odbc/STMTHandle.h"
#include "rdbms/odbc/detail/Arguments.h"
#include "rdbms/odbc/detail/OdbcCalls.h"

#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/StringBuffers.h"
#include "tests/support/Failure.h"
#include "tests/support/MySQLErrors.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <sqlext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace rdbms;
using dorvan_test::errorOf;
using dorvan_test::ReportedCodes;
using Int = Buffer_t<int, int>;

// A driver that answers from a script and records what it was asked. Only one
// lives at a time; the function table points at static functions that reach it.
class FakeDriver {
public:
  // One entry per SQLBindParameter call, holding the arguments the code under test passed; the
  // tests compare parameterType, bufferLength and the data pointer against what they bound.
  struct Parameter {
    SQLUSMALLINT number;
    SQLSMALLINT valueType, parameterType;
    SQLULEN columnSize;
    SQLPOINTER data;
    SQLLEN bufferLength;
  };
  // One column of the scripted result set: sqlType and isUnsigned answer SQLDescribeCol and
  // SQLColAttribute, while bytes and text feed SQLFetch and SQLGetData.
  struct Column {
    SQLSMALLINT sqlType = SQL_INTEGER;
    bool isUnsigned = false;
    // Written into the bound target by a fetch, and given as text by SQLGetData.
    std::string bytes;
    std::string text;
    // Set by SQLBindCol.
    SQLSMALLINT boundType = 0;
    // Stays null until SQLBindCol names a target, and SQLFetch skips every column whose target is
    // still null.
    SQLPOINTER target = nullptr;
    SQLLEN* indicator = nullptr;
  };
  // One scripted diagnostic record, seen only through a handle of handleType; recordOf numbers the
  // records of each handle type separately.
  struct Record {
    SQLSMALLINT handleType;
    std::string state;
    std::string text;
    // Returned by SQLGetDiagField for SQL_DIAG_COLUMN_NUMBER, so the default reads as a record
    // that names no column.
    SQLINTEGER column = SQL_COLUMN_NUMBER_UNKNOWN;
    SQLINTEGER nativeError = 0;
  };

  // The lambdas below capture nothing and reach the script only through current, which is why one
  // driver lives at a time and the constructor must set it before any call is made.
  FakeDriver() {
    current = this;
    // Its records speak in MariaDB's numbers.
    calls.errorRules = &mysqlErrorRules();
    // Logs "SQLAllocHandle <type>". The handle is 0x1000 times the type plus a counter shared by
    // all types: an environment first (type 1) gets 0x1001, a connection next (type 2) gets
    // 0x2002, then a statement (type 3) gets 0x3003. Every handle is distinct and never null.
    calls.allocHandle = [](SQLSMALLINT type, SQLHANDLE, SQLHANDLE* out) -> SQLRETURN {
      current->record("SQLAllocHandle " + std::to_string(type));
      // A failed statement allocation leaves a null handle, and SQLGetDiagRec on a null handle
      // answers SQL_INVALID_HANDLE, so the reason can only be read from the connection's records.
      if (type == SQL_HANDLE_STMT && current->allocStatementResult != SQL_SUCCESS) {
        *out = SQL_NULL_HANDLE;
        return current->allocStatementResult;
      }
      *out = reinterpret_cast<SQLHANDLE>(static_cast<std::uintptr_t>(0x1000 * type + ++current->handles));
      return SQL_SUCCESS;
    };
    // Calls no test checks just succeed and log nothing, so wasCalled never sees them.
    calls.freeHandle = [](SQLSMALLINT, SQLHANDLE) -> SQLRETURN { return SQL_SUCCESS; };
    calls.setEnvAttr = [](SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) -> SQLRETURN { return SQL_SUCCESS; };
    // Counts how many connects are inside at once and keeps the highest count seen in
    // mostConnecting; the test on serialised connects reads it.
    calls.driverConnect = [](SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*,
                             SQLUSMALLINT) -> SQLRETURN {
      current->record("SQLDriverConnect");
      const int inside = ++current->connecting;
      int most = current->mostConnecting.load();
      // On failure compare_exchange_weak reloads most, so the loop ends once this thread has
      // stored inside or another thread has already stored a count at least as high. For example,
      // inside 2 against most 1 stores 2.
      while (inside > most && !current->mostConnecting.compare_exchange_weak(most, inside)) {
      }
      // Holding the connect open for connectTime makes the connects of other threads overlap this
      // one unless the caller serialises them.
      std::this_thread::sleep_for(current->connectTime);
      --current->connecting;
      return SQL_SUCCESS;
    };
    calls.disconnect = [](SQLHDBC) -> SQLRETURN { return SQL_SUCCESS; };
    calls.setConnectAttr = [](SQLHDBC, SQLINTEGER, SQLPOINTER, SQLINTEGER) -> SQLRETURN { return SQL_SUCCESS; };
    calls.endTran = [](SQLSMALLINT, SQLHANDLE, SQLSMALLINT) -> SQLRETURN { return SQL_SUCCESS; };
    // Keeps the caller's rows-fetched and parameter-status pointers, so SQLFetch and SQLExecute
    // can write into the memory of the code under test.
    calls.setStmtAttr = [](SQLHSTMT, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) -> SQLRETURN {
      if (attribute == SQL_ATTR_ROWS_FETCHED_PTR)
        current->rowsFetched = static_cast<SQLULEN*>(value);
      else if (attribute == SQL_ATTR_PARAM_STATUS_PTR)
        current->paramStatuses = static_cast<SQLUSMALLINT*>(value);
      return SQL_SUCCESS;
    };
    calls.freeStmt = [](SQLHSTMT, SQLUSMALLINT) -> SQLRETURN { return SQL_SUCCESS; };
    calls.prepare = [](SQLHSTMT, SQLCHAR*, SQLINTEGER) -> SQLRETURN {
      current->record("SQLPrepare");
      return SQL_SUCCESS;
    };
    // Every call is appended, so a test clears parameters before binding and then counts them.
    // Decimal digits and the indicator pointer are not kept.
    calls.bindParameter = [](SQLHSTMT, SQLUSMALLINT number, SQLSMALLINT, SQLSMALLINT valueType,
                             SQLSMALLINT parameterType, SQLULEN columnSize, SQLSMALLINT, SQLPOINTER data,
                             SQLLEN bufferLength, SQLLEN*) -> SQLRETURN {
      current->parameters.push_back({number, valueType, parameterType, columnSize, data, bufferLength});
      return SQL_SUCCESS;
    };
    // When a status array was set, statusScript.size() entries are copied into it, so the caller's
    // array must be at least that long.
    calls.execute = [](SQLHSTMT) -> SQLRETURN {
      current->record("SQLExecute");
      if (current->paramStatuses)
        std::copy(current->statusScript.begin(), current->statusScript.end(), current->paramStatuses);
      return current->executeResult;
    };
    // Gives the same scripted result as SQLExecute but never writes the parameter status array.
    calls.execDirect = [](SQLHSTMT, SQLCHAR*, SQLINTEGER) -> SQLRETURN {
      current->record("SQLExecDirect");
      return current->executeResult;
    };
    // Answers the scripted rowCount whatever the last execution returned; the SQL_NO_DATA test
    // relies on this to see that the count is never asked.
    calls.rowCount = [](SQLHSTMT, SQLLEN* count) -> SQLRETURN {
      current->record("SQLRowCount");
      *count = current->rowCount;
      return SQL_SUCCESS;
    };
    calls.numResultCols = [](SQLHSTMT, SQLSMALLINT* count) -> SQLRETURN {
      *count = static_cast<SQLSMALLINT>(current->columns.size());
      return SQL_SUCCESS;
    };
    // Column n is named "c<n>", so column 1 is "c1" as in the expected messages. Size is always
    // 10, digits 0, nullable. The name buffer's length is ignored, and a column number past the
    // script makes at() throw.
    calls.describeCol = [](SQLHSTMT, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT, SQLSMALLINT* nameLength,
                           SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable) -> SQLRETURN {
      const std::string label = "c" + std::to_string(column);
      std::strcpy(reinterpret_cast<char*>(name), label.c_str());
      *nameLength = static_cast<SQLSMALLINT>(label.size());
      *type = current->columns.at(column - 1).sqlType;
      *size = 10;
      *digits = 0;
      *nullable = SQL_NULLABLE;
      return SQL_SUCCESS;
    };
    // Only the concise type and the unsigned flag are answered; for any other field *number is
    // left as the caller set it.
    calls.colAttribute = [](SQLHSTMT, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*,
                            SQLLEN* number) -> SQLRETURN {
      const Column& c = current->columns.at(column - 1);
      if (field == SQL_DESC_CONCISE_TYPE)
        *number = c.sqlType;
      else if (field == SQL_DESC_UNSIGNED)
        *number = c.isUnsigned ? SQL_TRUE : SQL_FALSE;
      return SQL_SUCCESS;
    };
    // The binding is stored on the scripted column, so a fetch writes into the caller's buffer and
    // tests can read boundType.
    calls.bindCol = [](SQLHSTMT, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER target, SQLLEN,
                       SQLLEN* indicator) -> SQLRETURN {
      Column& c = current->columns.at(column - 1);
      c.boundType = type;
      c.target = target;
      c.indicator = indicator;
      return SQL_SUCCESS;
    };
    // Returns fetchResult on every call, so a fetch never runs out of rows unless that is
    // scripted. It writes *rowsFetched without a check, so the code under test must set
    // SQL_ATTR_ROWS_FETCHED_PTR before fetching.
    calls.fetch = [](SQLHSTMT) -> SQLRETURN {
      for (Column& c : current->columns) {
        if (!c.target)
          continue;
        // The bytes are copied raw whatever C type was bound: bytesOf(19) puts the four bytes of
        // int 19 into the target, and the indicator becomes 4.
        std::memcpy(c.target, c.bytes.data(), c.bytes.size());
        *c.indicator = static_cast<SQLLEN>(c.bytes.size());
      }
      *current->rowsFetched = 1;
      return current->fetchResult;
    };
    // Logs "SQLGetData <column>" and answers only SQL_C_CHAR, copying the text with its terminator
    // and ignoring the target's length; any other C type fails.
    calls.getData = [](SQLHSTMT, SQLUSMALLINT column, SQLSMALLINT type, SQLPOINTER target, SQLLEN,
                       SQLLEN* indicator) -> SQLRETURN {
      current->record("SQLGetData " + std::to_string(column));
      if (type != SQL_C_CHAR)
        return SQL_ERROR;
      const std::string& text = current->columns.at(column - 1).text;
      std::memcpy(target, text.c_str(), text.size() + 1);
      *indicator = static_cast<SQLLEN>(text.size());
      return SQL_SUCCESS;
    };
    calls.columns = [](SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                       SQLSMALLINT) -> SQLRETURN {
      current->record("SQLColumns");
      return SQL_SUCCESS;
    };
    // Only SQL_DIAG_COLUMN_NUMBER is answered; any other field, or a record number past the list,
    // gives SQL_NO_DATA.
    calls.getDiagField = [](SQLSMALLINT type, SQLHANDLE, SQLSMALLINT number, SQLSMALLINT field, SQLPOINTER value,
                            SQLSMALLINT, SQLSMALLINT*) -> SQLRETURN {
      const Record* r = current->recordOf(type, number);
      if (!r || field != SQL_DIAG_COLUMN_NUMBER)
        return SQL_NO_DATA;
      *static_cast<SQLINTEGER*>(value) = r->column;
      return SQL_SUCCESS;
    };
    // A null handle is SQL_INVALID_HANDLE, and a record number past the list is SQL_NO_DATA. State
    // and text are copied with strcpy, ignoring the buffer lengths.
    calls.diagnostics = [](SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLCHAR* state,
                           SQLINTEGER* nativeError, SQLCHAR* text, SQLSMALLINT, SQLSMALLINT* textLength) -> SQLRETURN {
      if (handle == SQL_NULL_HANDLE)
        return SQL_INVALID_HANDLE;
      const Record* r = current->recordOf(type, number);
      if (!r)
        return SQL_NO_DATA;
      std::strcpy(reinterpret_cast<char*>(state), r->state.c_str());
      std::strcpy(reinterpret_cast<char*>(text), r->text.c_str());
      *nativeError = r->nativeError;
      *textLength = static_cast<SQLSMALLINT>(r->text.size());
      return SQL_SUCCESS;
    };
  }
  // Clears current; the next FakeDriver sets it again, which is why tests build one driver per
  // case in turn.
  ~FakeDriver() { current = nullptr; }
  // Not copyable, since current points to this one object.
  FakeDriver(const FakeDriver&) = delete;
  FakeDriver& operator=(const FakeDriver&) = delete;

  // An environment (and so connections and statements) on this driver.
  ENVHandle environment(StrBinding_t binding = STR_BINDING_UTF8) {
    return ENVHandle(*new ENVHandle::ENVHandleImp(false, binding, calls));
  }

  // Clears the call log under the lock, so later checks count only calls made after this point.
  void forgetCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    called_.clear();
  }
  bool wasCalled(const std::string& name) const { return callCount(name) > 0; }
  // Matches whole names exactly, so "SQLGetData 1" and "SQLGetData 2" are counted apart.
  long callCount(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::count(called_.begin(), called_.end(), name);
  }

  // The function table handed to every environment made by environment().
  detail::OdbcCalls calls;
  // The script.
  SQLRETURN allocStatementResult = SQL_SUCCESS;
  SQLRETURN executeResult = SQL_SUCCESS;
  SQLRETURN fetchResult = SQL_SUCCESS;
  SQLLEN rowCount = 0;
  std::vector<Column> columns;
  std::vector<Record> records;
  // Written into the parameter status array (when one is set) by an execution.
  std::vector<SQLUSMALLINT> statusScript;
  std::chrono::milliseconds connectTime{0};
  // What happened.
  std::vector<Parameter> parameters;
  // Atomic, because driverConnect runs on several threads at once in the connect test.
  std::atomic<int> connecting{0};
  std::atomic<int> mostConnecting{0};

private:
  static FakeDriver* current;

  // Takes the lock because calls can arrive from several threads.
  void record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    called_.push_back(call);
  }
  // Finds the record with a 1-based number among those of one handle type, in list order. With
  // records {STMT a, DBC b, STMT c}, (STMT, 2) gives c and (DBC, 1) gives b. Number 0 never
  // matches, because seen is raised before the comparison, so it gives nullptr.
  const Record* recordOf(SQLSMALLINT handleType, SQLSMALLINT number) const {
    SQLSMALLINT seen = 0;
    for (const Record& r : records)
      if (r.handleType == handleType && ++seen == number)
        return &r;
    return nullptr;
  }

  // Shared by all handle types, so handle values never repeat within one driver.
  std::atomic<std::uintptr_t> handles{0};
  SQLULEN* rowsFetched = nullptr;
  SQLUSMALLINT* paramStatuses = nullptr;
  // Mutable so the const callCount can take the lock.
  mutable std::mutex mutex_;
  std::vector<std::string> called_;
};

FakeDriver* FakeDriver::current = nullptr;

// ---- execution results

TEST(OdbcCalls, ASearchedChangeThatTouchedNoRowCountsNone) {
  FakeDriver driver;
  DBCHandle dbc(driver.environment(), "DSN=fake");
  // If the code asked SQLRowCount after SQL_NO_DATA, it would report this 7 instead of 0.
  driver.rowCount = 7; // what a driver might leave there
  // The prepared and the direct path each keep the rule separately.
  for (bool prepared : {true, false}) {
    STMTHandle stmt(dbc, "DELETE FROM t WHERE id = 99");
    // Without this, an SQLRowCount from the previous pass would count.
    driver.forgetCalls();
    driver.executeResult = SQL_NO_DATA;
    if (prepared) {
      stmt.prepare();
      stmt.execute();
    } else {
      stmt.directExecute();
    }
    EXPECT_EQ(stmt.affectedRows(), 0) << prepared;
    EXPECT_FALSE(driver.wasCalled("SQLRowCount")) << prepared;

    // Otherwise the count is the driver's.
    driver.executeResult = SQL_SUCCESS;
    if (prepared)
      stmt.execute();
    else
      stmt.directExecute();
    EXPECT_EQ(stmt.affectedRows(), 7) << prepared;
  }
}

// A driver may pass on an error the server raised under a warning's SQLSTATE
// as a success with warnings; the server's own list of the statement's errors
// (the environment's query, which a backend sets) decides.
TEST(OdbcCalls, ASuccessWithWarningsFailsWhenTheServerListsAnError) {
  // A warning state with native error 1265; whether it fails the statement depends on what the
  // server query lists.
  const FakeDriver::Record truncated{SQL_HANDLE_STMT, "01000", "[fake]Data truncated for column 'n'",
                                     SQL_COLUMN_NUMBER_UNKNOWN, 1265};
  const struct {
    const char* label;
    // What the server lists, or nothing; "throws" when asking it fails.
    std::vector<ServerError> errors;
    bool queryThrows;
    std::string result;
  } cases[] = {
      {"an error the driver's record carries",
       {{1265, "Data truncated for column 'n' at row 1"}},
       false,
       "[fake]Data truncated for column 'n'"},
      {"an error without a record of the driver", {{4025, "CONSTRAINT `c` failed"}}, false, "CONSTRAINT `c` failed"},
      {"no error: a true warning", {}, false, "no error"},
      {"the server cannot be asked", {}, true, "no error"},
  };
  for (const auto& c : cases) {
    for (bool prepared : {true, false}) {
      SCOPED_TRACE(std::string(c.label) + (prepared ? ", prepared" : ", direct"));
      FakeDriver driver;
      ENVHandle env = driver.environment();
      int asked = 0;
      // The query counts how often it is asked. In the fourth case it throws, and the expected "no
      // error" shows that a failed ask leaves the execution successful.
      env.imp().setServerErrorQuery([&](const DBCHandle&) {
        ++asked;
        if (c.queryThrows)
          processError(RDBMS_CONNECTION_ERROR, "gone");
        return c.errors;
      });
      DBCHandle dbc(env, "DSN=fake");
      STMTHandle stmt(dbc, "INSERT INTO t (n) VALUES (?)");
      driver.executeResult = SQL_SUCCESS_WITH_INFO;
      driver.records = {truncated};
      dorvan_test::LogCapture log;
      // Reaching the end of the try is right only for cases whose result is "no error", and then
      // the warning must still be logged.
      try {
        if (prepared) {
          stmt.prepare();
          stmt.execute();
        } else {
          stmt.directExecute();
        }
        EXPECT_EQ("no error", c.result);
        EXPECT_TRUE(log.contains("DIAGNOSTICS: [fake]Data truncated for column 'n'")) << "the warning is logged";
      } catch (const ASError& e) {
        EXPECT_EQ(e.what(), c.result);
        EXPECT_EQ(e.nativeError(), c.errors.front().nativeError);
        // The driver's SQLSTATE is kept only when the server's error is the one its record carries
        // (1265). Otherwise it is HY000, as in the second case, where 4025 gives the server's own
        // message.
        EXPECT_EQ(e.sqlState(), c.errors.front().nativeError == 1265 ? "01000" : "HY000");
      }
      // The server is asked exactly once for each success with warnings.
      EXPECT_EQ(asked, 1);
      // A plain success asks nothing.
      driver.executeResult = SQL_SUCCESS;
      if (prepared)
        stmt.execute();
      else
        stmt.directExecute();
      // Still one, so a plain SQL_SUCCESS asks nothing.
      EXPECT_EQ(asked, 1);
    }
  }
}

// ---- parameter binding

// A parameter buffer of a given size in bytes and SQL type, standing for text
// of that size: the rule depends on nothing else.
class SizedBuffer : public buffer_base_imp {
public:
  // The base points at an int placeholder, while the bytes the driver sees come from bytes_, a
  // zero-filled vector of size bytes, through getDataPtr.
  SizedBuffer(int size, short sqlType)
      : buffer_base_imp(&placeholder_, DataBufferImp<int, int>::alloc_, DB_BINARY, SQL_C_CHAR, sqlType, 0),
        bytes_(static_cast<std::size_t>(size)) {}
  int bufferSize() const override { return static_cast<int>(bytes_.size()); }
  // The test checks that the bound data pointer is this one, so binding passes the buffer's own
  // memory.
  void* getDataPtr() const override { return const_cast<char*>(bytes_.data()); }
  // Copies the size and paramType but not the bytes; a clone is zero-filled.
  base_buffer clone() const override { return base_buffer(*new SizedBuffer(bufferSize(), paramType)); }
  // Comparisons always answer false; the tests here never order or compare these buffers.
  bool lessThen(const base_buffer&) const override { return false; }
  bool equalTo(const base_buffer&) const override { return false; }

private:
  int placeholder_ = 0;
  std::vector<char> bytes_;
};

// Only VARCHAR and WVARCHAR over 8000 bytes are promoted to their long forms. Exactly 8000 stays,
// while binary, fixed CHAR and types that are already long keep their type even at 9000 bytes.
TEST(OdbcCalls, TextParametersOver8000BytesTravelAsLongData) {
  FakeDriver driver;
  DBCHandle dbc(driver.environment(), "DSN=fake");
  const struct {
    int size;
    short sqlType;
    short bound;
  } cases[] = {
      {8000, SQL_VARCHAR, SQL_VARCHAR},
      {8001, SQL_VARCHAR, SQL_LONGVARCHAR},
      {8000, SQL_WVARCHAR, SQL_WVARCHAR},
      {8001, SQL_WVARCHAR, SQL_WLONGVARCHAR},
      {1, SQL_VARCHAR, SQL_VARCHAR},
      {100000, SQL_WVARCHAR, SQL_WLONGVARCHAR},
      {9000, SQL_VARBINARY, SQL_VARBINARY},
      {9000, SQL_CHAR, SQL_CHAR},
      {9000, SQL_LONGVARCHAR, SQL_LONGVARCHAR},
  };
  // One prepared statement is reused, and each setInputParameters binds afresh into the cleared
  // list.
  STMTHandle stmt(dbc, "INSERT INTO t VALUES (?)");
  stmt.prepare();
  for (const auto& c : cases) {
    driver.parameters.clear();
    base_buffer buffer(*new SizedBuffer(c.size, c.sqlType));
    stmt.setInputParameters({buffer});
    ASSERT_EQ(driver.parameters.size(), 1u);
    const FakeDriver::Parameter& bound = driver.parameters[0];
    EXPECT_EQ(bound.parameterType, c.bound) << c.size << " bytes, SQL type " << c.sqlType;
    EXPECT_EQ(bound.bufferLength, c.size);
    EXPECT_EQ(bound.data, buffer.getDataPtr());
  }
}

TEST(OdbcCalls, StringParametersAndColumnsTakeTheConnectionsBinding) {
  FakeDriver driver;
  // Both columns are of a wide SQL type, so the bound C type is decided by the connection's
  // binding and not by the column.
  driver.columns.resize(2);
  driver.columns[0].sqlType = SQL_WVARCHAR;
  driver.columns[1].sqlType = SQL_WCHAR;
  const struct {
    StrBinding_t binding;
    short valueType, parameterType;
  } cases[] = {
      {STR_BINDING_UCS2, SQL_C_WCHAR, SQL_WVARCHAR},
      {STR_BINDING_UTF8, SQL_C_CHAR, SQL_VARCHAR},
  };
  for (const auto& c : cases) {
    // Each binding gets its own environment, and the connection takes its string binding from
    // there.
    DBCHandle dbc(driver.environment(c.binding), "DSN=fake");
    STMTHandle stmt(dbc, "SELECT ?, ? FROM t");
    stmt.prepare();
    // Both made under the other binding.
    DBVStr varying(10);
    DBStr fixed(5);
    // The buffers start with the opposite binding, so a pass shows the connection's binding wins
    // over the buffer's own.
    varying.setBindingType(c.binding == STR_BINDING_UCS2 ? STR_BINDING_UTF8 : STR_BINDING_UCS2);
    fixed.setBindingType(c.binding == STR_BINDING_UCS2 ? STR_BINDING_UTF8 : STR_BINDING_UCS2);
    varying = "abc";
    fixed = "ab";
    driver.parameters.clear();
    stmt.setInputParameters({varying, fixed});
    ASSERT_EQ(driver.parameters.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(driver.parameters[i].valueType, c.valueType) << c.binding << " parameter " << i;
      EXPECT_EQ(driver.parameters[i].parameterType, c.parameterType) << c.binding << " parameter " << i;
    }
    // The bound bytes are the value in the connection's form.
    const std::string expected = c.binding == STR_BINDING_UCS2 ? std::string("a\0b\0c\0", 6) : std::string("abc");
    // For UCS-2 the expected six bytes are each letter of "abc" followed by a zero byte; for UTF-8
    // they are the three letters.
    EXPECT_EQ(std::string(static_cast<const char*>(driver.parameters[0].data), expected.size()), expected);

    // Result columns too.
    std::vector<base_buffer> row;
    // An empty row is filled from the column description, which gives buffers made by the
    // statement itself.
    stmt.checkOrUpdateOutputBuffers(row);
    ASSERT_EQ(row.size(), 2u);
    std::vector<base_buffer> own{DBVStr(10), DBStr(5)};
    DBVStr(own[0]).setBindingType(c.binding == STR_BINDING_UCS2 ? STR_BINDING_UTF8 : STR_BINDING_UCS2);
    DBStr(own[1]).setBindingType(c.binding == STR_BINDING_UCS2 ? STR_BINDING_UTF8 : STR_BINDING_UCS2);
    // Both the described buffers and the caller's own, made under the other binding, must bind
    // with the connection's C type.
    for (std::vector<base_buffer>* buffers : {&row, &own}) {
      stmt.bindOutputBuffers(*buffers);
      EXPECT_EQ(driver.columns[0].boundType, c.valueType) << c.binding;
      EXPECT_EQ(driver.columns[1].boundType, c.valueType) << c.binding;
    }
  }
}

// ---- fetched integers

std::string bytesOf(int value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }
// The raw bytes of a double in host order, as a fetch copies them into a bound double.
std::string bytesOf(double value) { return std::string(reinterpret_cast<const char*>(&value), sizeof value); }

// 01S07 is fractional truncation, 22003 numeric out of range and 01004 string truncation. A named
// column fails the fetch only if it is the integer one. With no column named, the integer column
// is read again as text, and only a fraction or an out-of-range value fails.
TEST(OdbcCalls, AWarningFailsAFetchOnlyWhereAnIntegerBufferLostTheValue) {
  const std::string fraction =
      "[RDBMS]: the value of result column 1 (c1) has a fraction that its 32-bit integer buffer cannot hold.";
  const struct {
    const char* label;
    const char* state;
    SQLINTEGER column;
    const char* integerText; // the integer column's value as text
    std::string result;
  } cases[] = {
      // A driver that says which column it cut.
      {"double column named", "01S07", 2, "19.99", "no error"},
      {"integer column named", "01S07", 1, "19.99", fraction},
      {"integer column named, out of range", "22003", 1, "1e30",
       "[RDBMS]: the value of result column 1 (c1) is out of the range of its 32-bit integer buffer."},
      // One that does not: the integer column is read again as text.
      {"no column, integer exact", "01S07", SQL_COLUMN_NUMBER_UNKNOWN, "19", "no error"},
      {"no column, integer cut", "01S07", SQL_COLUMN_NUMBER_UNKNOWN, "19.99", fraction},
      // Other warnings concern no number.
      {"string truncation", "01004", SQL_COLUMN_NUMBER_UNKNOWN, "19.99", "no error"},
  };
  for (const auto& c : cases) {
    FakeDriver driver;
    driver.columns.resize(2);
    // Both columns are DECIMAL, so it is the caller's int buffer, not the column type, that makes
    // column 1 the checked one. Its text is what the second read sees.
    driver.columns[0] = {SQL_DECIMAL, false, bytesOf(19), c.integerText};
    driver.columns[1] = {SQL_DECIMAL, false, bytesOf(19.99), "19.99"};
    driver.fetchResult = SQL_SUCCESS_WITH_INFO;
    driver.records = {{SQL_HANDLE_STMT, c.state, "[fake]warning", c.column}};
    DBCHandle dbc(driver.environment(), "DSN=fake");
    STMTHandle stmt(dbc, "SELECT a, b FROM t");
    stmt.prepare();
    stmt.execute();
    std::vector<base_buffer> row{Buffer_t<int, int>(), Buffer_t<double, double>()};
    stmt.bindOutputBuffers(row);
    dorvan_test::LogCapture log;
    // errorOf gives the thrown message, or "no error" when nothing is thrown.
    EXPECT_EQ(errorOf([&] { stmt.fetch(); }), c.result) << c.label;
    // The warning itself is logged in every case.
    EXPECT_TRUE(log.contains("DIAGNOSTICS: [fake]warning")) << c.label;
  }
}

TEST(OdbcCalls, UnsignedColumnsAreBoundUnsignedAndCheckedAgainstTheSignedRange) {
  FakeDriver driver;
  driver.columns.resize(3);
  // As a signed int, -1294967296 has the bits of 3 000 000 000 unsigned (3 000 000 000 − 4 294 967
  // 296). Bound SQL_C_ULONG, it reads as 3 000 000 000, which is above 2147483647.
  driver.columns[0] = {SQL_INTEGER, true, bytesOf(-1294967296), ""}; // 3 000 000 000 unsigned
  driver.columns[1] = {SQL_INTEGER, false, bytesOf(-5), ""};
  driver.columns[2] = {SQL_VARCHAR, true, bytesOf(7), ""}; // ODBC calls text unsigned
  DBCHandle dbc(driver.environment(), "DSN=fake");
  STMTHandle stmt(dbc, "SELECT a, b, c FROM t");
  stmt.prepare();
  stmt.execute();
  std::vector<base_buffer> row{Buffer_t<int, int>(), Buffer_t<int, int>(), Buffer_t<int, int>()};
  stmt.bindOutputBuffers(row);
  EXPECT_EQ(driver.columns[0].boundType, SQL_C_ULONG);
  EXPECT_EQ(driver.columns[1].boundType, SQL_C_SLONG);
  EXPECT_EQ(driver.columns[2].boundType, SQL_C_SLONG);
  try {
    stmt.fetch();
    ADD_FAILURE() << "3 000 000 000 was fetched into a 32-bit buffer";
  } catch (const ASError& e) {
    EXPECT_STREQ(e.what(),
                 "[RDBMS]: the value of result column 1 (c1) is out of the range of its 32-bit integer buffer.");
    EXPECT_EQ(e.column(), "c1");
    EXPECT_EQ(e.columnType(), DB_INTEGER);
    EXPECT_EQ(e.columnSqlType(), SQL_INTEGER);
  }
  // 2147483647, the largest value an int holds, passes the range check.
  driver.columns[0].bytes = bytesOf(2147483647);
  EXPECT_TRUE(stmt.fetch());
  EXPECT_EQ(Int(row[0]).value(), 2147483647);
  EXPECT_EQ(Int(row[1]).value(), -5);

  // Described anew: an unsigned INT gets the 64-bit buffer, the others keep theirs.
  std::vector<base_buffer> described;
  // On a fresh description, the unsigned INT becomes a BIGINT buffer, while the unsigned VARCHAR
  // keeps its VARCHAR buffer.
  stmt.checkOrUpdateOutputBuffers(described);
  ASSERT_EQ(described.size(), 3u);
  EXPECT_EQ(described[0].getRDBMSType(), DB_BIGINT);
  EXPECT_EQ(described[1].getRDBMSType(), DB_INTEGER);
  EXPECT_EQ(described[2].getRDBMSType(), DB_VARCHAR);
}

// A driver that names the failing row of a parameter array in its status
// array is believed: that row is reported, and no row is run again.
TEST(OdbcCalls, TheRowTheStatusArrayNamesIsTheRowReported) {
  FakeDriver driver;
  DBCHandle dbc(driver.environment(), "DSN=fake");
  STMTHandle stmt(dbc, "INSERT INTO t (n) VALUES (?)");
  stmt.prepare();
  // Rows 1 to 5 come from setting n before each addRow.
  Int n;
  ODBCInsertBatch batch;
  batch.begin("INSERT INTO t (n) VALUES (?)", {n}, STR_BINDING_UTF8, "t");
  for (int row = 1; row <= 5; ++row) {
    n = row;
    batch.addRow();
  }
  driver.executeResult = SQL_ERROR;
  driver.records = {{SQL_HANDLE_STMT, "23000", "[fake]Duplicate entry '4'", SQL_COLUMN_NUMBER_UNKNOWN, 1062}};
  // Row 4 (counting from 1) is marked failed and row 5 unused. Native error 1062 is what
  // isDuplicateKey is expected to recognise.
  driver.statusScript = {SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_UNUSED};
  driver.forgetCalls();
  try {
    batch.executeOn(stmt, true);
    ADD_FAILURE() << "the failing batch was taken for inserted";
  } catch (const ASBatchError& e) {
    EXPECT_EQ(e.row(), 4u) << e.what();
    EXPECT_TRUE(e.isDuplicateKey());
  }
  // One SQLExecute shows the batch was not rerun row by row to find the failure.
  EXPECT_EQ(driver.callCount("SQLExecute"), 1) << "rows run again one at a time";
}

// ---- connections

TEST(OdbcCalls, ConnectsOnOneEnvironmentOneAtATime) {
  // Four threads each connect twice on one environment, each connect lasting 20 ms; a peak of 1
  // inside driverConnect means no two connects ever overlapped.
  FakeDriver driver;
  driver.connectTime = std::chrono::milliseconds(20);
  ENVHandle shared = driver.environment();
  std::vector<std::thread> threads;
  // Pre-sized, so each thread writes its own slot without the vector moving.
  std::vector<std::string> errors(4);
  for (std::size_t t = 0; t < errors.size(); ++t)
    threads.emplace_back([&, t] {
      errors[t] = errorOf([&] {
        // Each temporary handle connects and is destroyed at once.
        for (int k = 0; k < 2; ++k)
          DBCHandle(shared, "DSN=fake");
      });
    });
  for (std::thread& thread : threads)
    thread.join();
  for (const std::string& error : errors)
    EXPECT_EQ(error, "no error");
  EXPECT_EQ(driver.mostConnecting.load(), 1);
}

TEST(OdbcCalls, AStatementThatCannotBeAllocatedGivesTheConnectionsReason) {
  FakeDriver driver;
  DBCHandle dbc(driver.environment(), "DSN=fake");
  // Only statement allocation fails; the connection above was made before this was set.
  driver.allocStatementResult = SQL_ERROR;
  // The driver records why on the connection; there is no statement handle.
  driver.records = {{SQL_HANDLE_DBC, "08003", "[fake]Connection not open"}};
  // ReportedCodes records the codes the library reports, so last() is the code of this failure.
  ReportedCodes codes;
  EXPECT_EQ(errorOf([&] { STMTHandle(dbc, "SELECT 1"); }), "[fake]Connection not open");
  EXPECT_EQ(codes.last(), RDBMS_CONNECTION_ERROR);
}

// ---- arguments ODBC cannot take

TEST(OdbcCalls, ArgumentLengthsMustFitTheirODBCType) {
  // argumentLength returns the length when it fits the ODBC type, and otherwise throws with the
  // argument's name and the type's maximum; 32767 is the SQLSMALLINT maximum.
  const std::string tooLong = "[RDBMS]: x of 32768 bytes is longer than ODBC accepts (at most 32767 bytes).";
  EXPECT_EQ(detail::argumentLength<SQLSMALLINT>(32767, "x"), 32767);
  EXPECT_EQ(errorOf([] { detail::argumentLength<SQLSMALLINT>(32768, "x"); }), tooLong);
  // Cut to 16 bits, 65 536 + 5 bytes would pass as 5.
  EXPECT_EQ(errorOf([] { detail::argumentLength<SQLSMALLINT>(65541, "x"); }),
            "[RDBMS]: x of 65541 bytes is longer than ODBC accepts (at most 32767 bytes).");
  EXPECT_EQ(detail::argumentLength<SQLINTEGER>(2147483647u, "SQL text"), 2147483647);
  // 2^31, 2^32 and 2^32 + 20 are all refused, although cut to 32 bits the last two would read as 0
  // and 20.
  for (std::size_t length : {std::size_t(2147483648u), std::size_t(1) << 32, (std::size_t(1) << 32) + 20})
    EXPECT_EQ(errorOf([&] { detail::argumentLength<SQLINTEGER>(length, "SQL text"); }),
              "[RDBMS]: SQL text of " + std::to_string(length) +
                  " bytes is longer than ODBC accepts (at most 2147483647 bytes).");
}

TEST(OdbcCalls, RefusedArgumentsNeverReachTheDriver) {
  FakeDriver driver;
  ENVHandle env = driver.environment();
  // A 32768-byte connection string is one byte over the SQLSMALLINT limit, so it is refused before
  // a connection handle is allocated.
  EXPECT_NE(errorOf([&] { DBCHandle(env, std::string(32768, 'x')); }), "no error");
  EXPECT_FALSE(driver.wasCalled("SQLAllocHandle " + std::to_string(SQL_HANDLE_DBC)));
  EXPECT_FALSE(driver.wasCalled("SQLDriverConnect"));

  DBCHandle dbc(env, "DSN=fake");
  // The 27-byte text has a NUL after "DELETE FROM t", which is 13 bytes long, hence offset 13.
  STMTHandle stmt(dbc, std::string("DELETE FROM t\0 WHERE id = 1", 27));
  EXPECT_EQ(errorOf([&] { stmt.directExecute(); }), "[RDBMS]: SQL text contains a NUL byte at offset 13.");
  EXPECT_EQ(errorOf([&] { stmt.prepare(); }), "[RDBMS]: SQL text contains a NUL byte at offset 13.");
  // A 40000-byte table name is over 32767, so it is refused before SQLColumns is called.
  EXPECT_NE(errorOf([&] { stmt.sqlColumns("", "", std::string(40000, 't'), ""); }), "no error");
  EXPECT_FALSE(driver.wasCalled("SQLExecDirect"));
  EXPECT_FALSE(driver.wasCalled("SQLPrepare"));
  EXPECT_FALSE(driver.wasCalled("SQLColumns"));
}

} // namespace
