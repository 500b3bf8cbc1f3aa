#pragma once
// One ODBC statement on a connection: the only place where SQL text is
// prepared or executed, parameters are bound, result columns are described and
// bound, and rows are fetched. Parameters and result columns are bound once,
// directly to the buffers' own storage.

#include "rdbms/platform/Export.h"
#include "rdbms/buffers/BaseBuffer.h"
#include "rdbms/buffers/DBType.h"
#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/core/ASError.h"
#include "rdbms/core/Reference.h"
#include "rdbms/odbc/ODBCHandles.h"

#include <sql.h>

#include <cstddef>
#include <iosfwd>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rdbms {

namespace detail {
struct OdbcCalls;
enum class Accept;
} // namespace detail

// One parameter bound as an array (column-wise): `values` holds one value per
// row, `width` bytes apart, and `indicators` the length/indicator cell of each.
struct DORVAN_API ParameterColumn {
  SQLSMALLINT valueType;
  SQLSMALLINT parameterType;
  SQLULEN columnSize;
  SQLSMALLINT decimalDigits;
  SQLLEN width;
  char* values;
  SQLLEN* indicators;
};

// What one execution over an array of parameter rows reported.
struct DORVAN_API ArrayExecution {
  // The failure of SQLExecute, or none when it succeeded.
  std::optional<ASError> error;
  // The driver's row count; -1 when none is known (always after a failure).
  SQLLEN rowCount = -1;
  // SQL_ATTR_PARAMS_PROCESSED_PTR: the rows the driver says it processed.
  SQLULEN processed = 0;
  // The row (from 1) that the failure's first diagnostic record names, or 0.
  SQLLEN diagnosedRow = 0;
  // SQL_ATTR_PARAM_STATUS_PTR: one SQL_PARAM_* code per row.
  std::vector<SQLUSMALLINT> statuses;
};

// Used by one thread at a time, like its connection: a call while another
// thread is in a call on the same connection fails at once.
class DORVAN_API STMTHandle {
public:
  class DORVAN_API STMTHandleImp : public Reference {
  public:
    STMTHandleImp(const DBCHandle& dbc, const std::string& sql);
    // Frees the statement; never throws.
    ~STMTHandleImp() override;
    STMTHandleImp(const STMTHandleImp&) = delete;
    STMTHandleImp& operator=(const STMTHandleImp&) = delete;

    SQLHSTMT hstmt() const { return hstmt_; }
    const DBCHandle& dbcHandle() const { return dbc_; }
    bool isPrepared() const { return prepared_; }
    SQLLEN affectedRows() const { return affectedRows_; }
    bool needPrepare() const { return !prepared_ || forcePrepare_; }

    void prepare(const std::string& sql);
    void setInputParameters(const std::list<base_buffer>& params);
    void execute();
    ArrayExecution executeArray(const std::vector<ParameterColumn>& columns, SQLULEN rows);
    void directExecute();
    bool moreResults();
    void discardResults();
    short columnsInResultSet();

    void checkOrUpdateOutputBuffers(std::vector<base_buffer>& buffers);
    // The columns of the result described last by checkOrUpdateOutputBuffers.
    const std::vector<ColumnDescription>& resultColumns() const { return resultColumns_; }
    // An empty buffer for a described result column of `type` and `size`.
    base_buffer getBuffer(DBType type, unsigned int size) const;
    void bindOutputBuffers(std::vector<base_buffer>& buffers);
    bool fetch();

    void sqlColumns(const std::string& catalog, const std::string& schema, const std::string& table,
                    const std::string& column);
    void sqlPrimaryKeys(const std::string& catalog, const std::string& schema, const std::string& table);

    // Names result column `column` in `failure` (a failure raised on its
    // behalf), with `bufferType`, the type of the buffer it goes to (0 for
    // the type of its description), unless the failure names a column already.
    void nameColumn(ASError& failure, SQLUSMALLINT column, int bufferType);

  private:
    // A result column bound to an integer buffer.
    struct IntegerColumn {
      SQLUSMALLINT column;
      base_buffer buffer;
      // Bound with the unsigned C type of the buffer's width.
      bool isUnsigned;
    };
    // A bound result column: its buffer's storage, as bound for one row, and
    // its place in the arrays a block of rows is fetched into.
    struct BoundColumn {
      SQLUSMALLINT column;
      SQLSMALLINT valueType;
      char* target;
      SQLLEN* indicator;
      // The buffer's size: the bytes of one value in the arrays.
      SQLLEN width;
      // Text carries a terminator of this many bytes after its value.
      SQLLEN terminator;
      // Offsets of this column's values and indicators in the block.
      std::size_t values;
      std::size_t indicators;
      // Where they are while the block's arrays are bound.
      const char* blockValues;
      const SQLLEN* blockIndicators;
    };

    void allocateStatement();
    void freeStatement();
    void describeOutputBuffers(std::vector<base_buffer>& buffers);
    void processExecutionResult(short returnCode);
    // Judges the return code of an execution: as any other call, except that a
    // success with warnings fails when the server recorded an error for it.
    short checkExecution(SQLRETURN returnCode);
    // Fails with the diagnostic record of the error the server recorded for
    // the execution just made, if it recorded one.
    void refuseServerError();
    void doInputParamsBinding();
    void rebindParametersIfNeeded();
    void bindParameter(SQLUSMALLINT number, SQLSMALLINT valueType, SQLSMALLINT parameterType, SQLULEN columnSize,
                       SQLSMALLINT decimalDigits, SQLPOINTER data, SQLLEN bufferLength, SQLLEN* indicator);
    void fixStrBinding(base_buffer& buffer) const;
    void getData(unsigned short column, base_buffer& buffer);
    // One row into the bound buffers with SQLFetch, or with the absolute
    // position `row` (from 1) when it is not 0.
    bool fetchRow(SQLLEN row);
    // Fetching a result of several rows in blocks: whether this result is
    // read so, binding the columns to the block's arrays or back to the
    // buffers, fetching the next block, and copying one of its rows into the
    // buffers.
    bool readsInBlocks();
    void bindBlock(bool arrays);
    bool fetchBlock();
    void deliverBlockRow(SQLULEN row);
    // Forgets the rows of the result read so far (a new result begins).
    void resetBlock() {
      blockRows_ = 0;
      blockNext_ = 0;
      blockClean_ = 0;
      rowsBefore_ = 0;
      resultStarted_ = false;
      refetchRow_ = 0;
    }
    // Judges the return code of an ODBC call on this statement. Success, the
    // usual case, is settled inline: it reads no diagnostics.
    short check(SQLRETURN returnCode, detail::Accept accepted) {
      return returnCode == SQL_SUCCESS ? returnCode : judge(returnCode, accepted);
    }
    short judge(SQLRETURN returnCode, detail::Accept accepted);
    // Records this statement's text and parameters in a failure leaving it.
    void noteStatement(ASError& failure) const;
    // True when result column `column` holds an exact numeric type described as unsigned.
    bool isUnsignedInteger(SQLUSMALLINT column);
    // After a fetch: fails when an integer result buffer did not receive its column's value.
    void checkIntegerColumns(bool driverWarned);
    void checkIntegerColumn(const IntegerColumn& integer, bool verifyText);
    std::string columnName(SQLUSMALLINT column);
    // The name and SQL type of result column `column`; false when the driver cannot describe it.
    bool describeColumn(SQLUSMALLINT column, std::string& name, SQLSMALLINT& sqlType, SQLULEN& size,
                        SQLSMALLINT& digits);
    // The statement handle as log lines print it.
    const void* id() const { return hstmt_; }

    DBCHandle dbc_;
    SQLHSTMT hstmt_;
    // Written by the driver on every fetch (SQL_ATTR_ROWS_FETCHED_PTR).
    SQLULEN rowsFetched_;
    // -1 while no count is known.
    SQLLEN affectedRows_;
    bool prepared_;
    bool forcePrepare_;
    std::string sql_;
    // In marker order.
    std::list<base_buffer> inputParams_;
    StrBinding_t binding_;
    // Result columns read with SQLGetData after each fetch instead of being bound.
    std::map<unsigned short, base_buffer> getDataBuffers_;
    // Parameters bound again before every execution, because their storage may move.
    std::map<unsigned short, base_buffer> rebindParams_;
    // The result buffers bound to the driver, kept alive while it may write into them.
    std::vector<base_buffer> boundColumns_;
    // The string buffers bound as parameters and as result columns keep the
    // statement's binding while they are bound (see StringBindingHold).
    std::vector<StringBindingHold> parameterHolds_;
    std::vector<StringBindingHold> columnHolds_;
    // The ODBC functions this statement calls (the connection's).
    const detail::OdbcCalls& calls_;
    // Result columns bound to integer buffers, checked after each fetch.
    std::vector<IntegerColumn> integerColumns_;
    // True when one of them is bound as unsigned.
    bool unsignedBound_;
    // The connection's, entered by every call that reaches the driver.
    ConcurrentUseCheck& use_;

    // Fetching in blocks. A result read by execute() or directExecute() of
    // more than one row (as far as the row count tells) is fetched
    // blockCapacity_ rows at a time into column-wise arrays, and Fetch() hands
    // the rows on one by one. A row the driver did not deliver cleanly, and
    // every row after it, is fetched again one at a time (by its absolute
    // position, which needs the static cursor), so that its warnings and
    // errors are exactly those of a fetch of that row alone. Columns read
    // with SQLGetData leave the result to single rows.
    std::vector<BoundColumn> boundColumnLayout_;
    // Rows fetched at once (1: one row per fetch), as the environment says.
    const unsigned int blockSetting_;
    // The statement has a static cursor: rows can be fetched again.
    bool scrollable_;
    // The open result came from an execution (not from a catalog call).
    bool executedResult_;
    // Rows per block for the bound columns; 0 when they cannot be fetched in blocks.
    SQLULEN blockCapacity_;
    // The columns are bound to the block's arrays (else to the buffers).
    bool blockBound_;
    // Changing where the columns are bound failed part way.
    bool columnsUnbound_;
    // The arrays: values and indicators of every bound column.
    std::vector<char> blockValues_;
    std::vector<SQLLEN> blockIndicators_;
    std::vector<SQLUSMALLINT> rowStatus_;
    // Of the open result: rows in the block, the next one to hand on, the
    // leading rows delivered cleanly, and the rows of the blocks before.
    SQLULEN blockRows_;
    SQLULEN blockNext_;
    SQLULEN blockClean_;
    SQLULEN rowsBefore_;
    bool resultStarted_;
    // The row (from 1) that the next fetch reads again on its own; 0 for none.
    SQLLEN refetchRow_;
    std::vector<ColumnDescription> resultColumns_;
  };

  // Allocates a statement on the connection; `sql` may be given later to prepare.
  explicit STMTHandle(const DBCHandle& dbc, const std::string& sql = std::string());

  SQLHSTMT hstmt() const { return imp_->hstmt(); }
  DBCHandle dbcHandle() const { return imp_->dbcHandle(); }
  bool isPrepared() const { return imp_->isPrepared(); }
  // The row count of the last execution; -1 when none is known.
  SQLLEN affectedRows() const { return imp_->affectedRows(); }
  // True when the statement must be prepared (again) before it is executed.
  bool needPrepare() const { return imp_->needPrepare(); }

  // Prepares `sql`, or the stored text when `sql` is empty. Text with a NUL
  // byte, or longer than ODBC's 2 147 483 647 bytes, is refused (and not stored).
  void prepare(const std::string& sql = std::string()) { imp_->prepare(sql); }
  // Keeps a copy of the list (the buffers themselves are shared) and binds each
  // buffer as an input parameter, in marker order.
  void setInputParameters(const std::list<base_buffer>& params) { imp_->setInputParameters(params); }
  void execute() { imp_->execute(); }
  // Executes the prepared statement once for `rows` rows of parameters bound
  // as arrays, in place of the parameters set by setInputParameters (which are
  // reset). A failure the driver reports for the execution is returned, not
  // thrown, together with the driver's per-row status and processed count;
  // failures of the calls around it, and any other, are thrown. Afterwards the
  // statement is set for single rows again.
  ArrayExecution executeArray(const std::vector<ParameterColumn>& columns, SQLULEN rows) {
    return imp_->executeArray(columns, rows);
  }
  // Executes the stored text without preparing it.
  void directExecute() { imp_->directExecute(); }
  // Moves to the next result; false when there is none.
  bool moreResults() { return imp_->moreResults(); }
  // Closes the open result; preparation and bindings stay.
  void discardResults() { imp_->discardResults(); }
  short columnsInResultSet() { return imp_->columnsInResultSet(); }

  // Describes the current result; fills an empty vector with one new buffer per
  // column, and otherwise requires exactly one buffer per column, replacing
  // only the placeholder dummyBuffer by a buffer made for its column. An
  // unsigned INT column gets a 64-bit buffer, since its values need 32 bits unsigned.
  void checkOrUpdateOutputBuffers(std::vector<base_buffer>& buffers) { imp_->checkOrUpdateOutputBuffers(buffers); }
  // Binds the buffers to result columns 1, 2, ... in order. An integer buffer
  // on a column described as unsigned receives the value unsigned.
  void bindOutputBuffers(std::vector<base_buffer>& buffers) { imp_->bindOutputBuffers(buffers); }
  // Fetches the next row into the bound buffers; false at the end of the result.
  // Fails when an integer buffer could not take its column's value exactly (out
  // of the buffer's range, or with a fraction) instead of returning another value.
  bool fetch() { return imp_->fetch(); }

  // Catalog results, described, bound and fetched like any other. An empty
  // argument means no restriction; one longer than ODBC's 32 767 bytes is refused.
  void sqlColumns(const std::string& catalog, const std::string& schema, const std::string& table,
                  const std::string& column) {
    imp_->sqlColumns(catalog, schema, table, column);
  }
  void sqlPrimaryKeys(const std::string& catalog, const std::string& schema, const std::string& table) {
    imp_->sqlPrimaryKeys(catalog, schema, table);
  }

  // Names result column `column` (from 1) in `failure`, which was raised on
  // its behalf: the column's name and SQL type as described, and
  // `bufferType`, the DBType of the buffer it goes to (0: that of its
  // description). A failure that names a column already keeps it.
  void nameColumn(ASError& failure, SQLUSMALLINT column, int bufferType) {
    imp_->nameColumn(failure, column, bufferType);
  }

  STMTHandleImp& imp() const { return *imp_; }

private:
  CountedRef<STMTHandleImp> imp_;
};

// Write a parameter list, or a row of buffers, for log lines: the values
// separated by ", ", with the value of an encrypted buffer shown only as asterisks.
struct DORVAN_API BufferListPrinter {
  const std::list<base_buffer>& buffers;
};
DORVAN_API std::ostream& operator<<(std::ostream& out, const BufferListPrinter& printer);
struct DORVAN_API BufferVectorPrinter {
  const std::vector<base_buffer>& buffers;
};
DORVAN_API std::ostream& operator<<(std::ostream& out, const BufferVectorPrinter& printer);

} // namespace rdbms
