#include "rdbms/odbc/STMTHandle.h"

#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/buffers/TypeDispatch.h"
#include "rdbms/core/Error.h"
#include "rdbms/core/Log.h"
#include "rdbms/odbc/Diagnostics.h"
#include "rdbms/odbc/TypeMapping.h"
#include "rdbms/odbc/detail/Arguments.h"
#include "rdbms/odbc/detail/IntegerText.h"
#include "rdbms/odbc/detail/OdbcCalls.h"

#include <sqlext.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <sstream>

namespace rdbms {

using detail::Accept;

namespace {

// The driver manager's prototypes take SQL text as non-const; it is only read.
SQLCHAR* sqlText(const std::string& text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())); }

// A catalog argument: an empty one means no restriction and goes as a null pointer.
SQLCHAR* catalogArgument(const std::string& text) { return text.empty() ? nullptr : sqlText(text); }

SQLSMALLINT catalogLength(const std::string& text) {
  return detail::argumentLength<SQLSMALLINT>(text.size(), "catalog argument");
}

template <class To, class From> To clamped(From value) {
  return static_cast<To>(std::min<From>(value, static_cast<From>(std::numeric_limits<To>::max())));
}

} // namespace

// ---- STMTHandleImp

STMTHandle::STMTHandleImp::STMTHandleImp(const DBCHandle& dbc, const std::string& sql)
    : dbc_(dbc), hstmt_(SQL_NULL_HSTMT), rowsFetched_(0), affectedRows_(0), prepared_(false),
      forcePrepare_(dbc.forcePrepareOnExec()), sql_(sql), binding_(dbc.getStringsBindingType()),
      calls_(dbc.env().imp().calls()), unsignedBound_(false), use_(dbc.concurrentUse()),
      blockSetting_(dbc.env().imp().fetchBlockRows()), scrollable_(false), executedResult_(false), blockCapacity_(0),
      blockBound_(false), columnsUnbound_(false), blockRows_(0), blockNext_(0), blockClean_(0), rowsBefore_(0),
      resultStarted_(false), refetchRow_(0) {
  const ConcurrentUseCheck::Scope scope(use_);
  allocateStatement();
}

STMTHandle::STMTHandleImp::~STMTHandleImp() {
  // Released on whatever thread drops the last handle: waits for a call that
  // another thread is making on the connection meanwhile.
  const ConcurrentUseCheck::Scope scope(use_, ConcurrentUseCheck::waiting);
  freeStatement();
}

short STMTHandle::STMTHandleImp::judge(SQLRETURN returnCode, Accept accepted) {
  if (calls_.askConnectionDead && returnCode == SQL_ERROR) {
    SQLUINTEGER dead = SQL_CD_FALSE;
    if (SQL_SUCCEEDED(calls_.getConnectAttr(dbc_.hdbc(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
        dead == SQL_CD_TRUE) {
      const std::vector<detail::DiagnosticRecord> records =
          detail::readDiagnostics(returnCode, SQL_HANDLE_STMT, hstmt_, calls_.diagnostics);
      std::string text;
      for (const detail::DiagnosticRecord& record : records)
        text += record.text;
      detail::reportRecord({"08S01", records.front().nativeError, text}, calls_.errorRules);
    }
  }
  return detail::check(calls_, returnCode, SQL_HANDLE_STMT, hstmt_, accepted);
}

void STMTHandle::STMTHandleImp::allocateStatement() {
  // The column bindings, and with them the integer columns to check, went with the old handle.
  integerColumns_.clear();
  unsignedBound_ = false;
  SQLHSTMT allocated = SQL_NULL_HSTMT;
  const SQLRETURN rc = calls_.allocHandle(SQL_HANDLE_STMT, dbc_.hdbc(), &allocated);
  if (rc != SQL_SUCCESS) {
    // The reason is recorded on the connection, the handle given to the call:
    // there is no new handle to read it from (a lost connection reports here).
    try {
      detail::check(calls_, rc, SQL_HANDLE_DBC, dbc_.hdbc(), Accept::Success);
    } catch (...) {
      if (SQL_SUCCEEDED(rc))
        calls_.freeHandle(SQL_HANDLE_STMT, allocated);
      throw;
    }
  }
  hstmt_ = allocated;
  try {
    check(calls_.setStmtAttr(hstmt_, SQL_ATTR_ROWS_FETCHED_PTR, &rowsFetched_, 0), Accept::Success);
  } catch (...) {
    calls_.freeHandle(SQL_HANDLE_STMT, hstmt_);
    hstmt_ = SQL_NULL_HSTMT;
    throw;
  }
  // Fetching in blocks needs rows that can be fetched again, and each row's
  // status. A driver that offers no static cursor fetches one row at a time.
  blockBound_ = false;
  scrollable_ = false;
  if (blockSetting_ > 1) {
    rowStatus_.assign(blockSetting_, SQL_ROW_NOROW);
    scrollable_ = calls_.setStmtAttr(hstmt_, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC),
                                     0) == SQL_SUCCESS &&
                  calls_.setStmtAttr(hstmt_, SQL_ATTR_ROW_STATUS_PTR, rowStatus_.data(), 0) == SQL_SUCCESS;
  }
}

void STMTHandle::STMTHandleImp::freeStatement() {
  if (hstmt_ == SQL_NULL_HSTMT)
    return;
  try {
    check(calls_.freeStmt(hstmt_, SQL_DROP), Accept::SuccessWithInfo);
  } catch (...) {
    RDBMS_LOG(10) << "[STMTHandleImp::freeStatement] Unexpected error";
  }
  hstmt_ = SQL_NULL_HSTMT;
}

void STMTHandle::STMTHandleImp::noteStatement(ASError& failure) const {
  std::ostringstream parameters;
  parameters << BufferListPrinter{inputParams_};
  failure.setStatement(sql_, parameters.str());
}

void STMTHandle::STMTHandleImp::prepare(const std::string& sql) {
  const ConcurrentUseCheck::Scope scope(use_);
  // Refused text is not stored: the statement keeps what it had.
  const SQLINTEGER length = detail::sqlTextLength(sql.empty() ? sql_ : sql);
  if (!sql.empty())
    sql_ = sql;
  RDBMS_LOG(40) << "Prepare [" << id() << "]: " << sql_;
  try {
    if (prepared_ && forcePrepare_) {
      // A fresh statement: the bindings of the old one are gone, callers bind again.
      freeStatement();
      prepared_ = false;
      allocateStatement();
    }
    check(calls_.prepare(hstmt_, sqlText(sql_), length), Accept::SuccessWithInfo);
  } catch (ASError& e) {
    // The parameters of an earlier text are not this text's.
    e.setStatement(sql_, std::string());
    throw;
  }
  prepared_ = true;
}

void STMTHandle::STMTHandleImp::setInputParameters(const std::list<base_buffer>& params) {
  const ConcurrentUseCheck::Scope scope(use_);
  // Parameter bindings outlive the list that made them: without this a marker
  // that the new list leaves unbound would still point into a buffer of the
  // old list, which is released below.
  check(calls_.freeStmt(hstmt_, SQL_RESET_PARAMS), Accept::SuccessWithInfo);
  parameterHolds_.clear();
  inputParams_ = params;
  rebindParams_.clear();
  try {
    doInputParamsBinding();
  } catch (ASError& e) {
    noteStatement(e);
    throw;
  }
}

void STMTHandle::STMTHandleImp::doInputParamsBinding() {
  unsigned short number = 0;
  for (base_buffer& buffer : inputParams_) {
    ++number;
    fixStrBinding(buffer);
    // The server would store a date that no fetch could read back.
    if (buffer.getRDBMSType() == DB_TIMESTAMP)
      Buffer_t<tagTIMESTAMP_STRUCT, long>(buffer).checkStoredDate();
    const int size = buffer.bufferSize();
    const SQLSMALLINT sqlType = parameterTypeFor(buffer.parameterType(), size);
    bindParameter(number, buffer.sqlValueType(), sqlType, getColumnSize(buffer), buffer.sqlDecimalDigits(),
                  buffer.getDataPtr(), size, buffer.getStrLen_or_IndPtr());
    parameterHolds_.emplace_back(buffer);
    if (buffer.needBindingEveryTime())
      rebindParams_.emplace(number, buffer);
  }
}

void STMTHandle::STMTHandleImp::rebindParametersIfNeeded() {
  for (auto& entry : rebindParams_) {
    base_buffer& buffer = entry.second;
    const int size = buffer.bufferSize();
    bindParameter(entry.first, buffer.sqlValueType(), buffer.parameterType(), getColumnSize(buffer),
                  buffer.sqlDecimalDigits(), buffer.getMemoryOfNBytes(static_cast<unsigned int>(size)), size,
                  buffer.getStrLen_or_IndPtr());
  }
}

void STMTHandle::STMTHandleImp::bindParameter(SQLUSMALLINT number, SQLSMALLINT valueType, SQLSMALLINT parameterType,
                                              SQLULEN columnSize, SQLSMALLINT decimalDigits, SQLPOINTER data,
                                              SQLLEN bufferLength, SQLLEN* indicator) {
  // An empty value (a block of size 0) has no storage; the driver would send a
  // null data pointer as NULL although the indicator says present and empty.
  static char emptyValue[1];
  if (!data)
    data = emptyValue;
  check(calls_.bindParameter(hstmt_, number, SQL_PARAM_INPUT, valueType, parameterType, columnSize, decimalDigits, data,
                             bufferLength, indicator),
        Accept::SuccessWithInfo);
}

void STMTHandle::STMTHandleImp::fixStrBinding(base_buffer& buffer) const {
  if (isCharacterType(buffer.getRDBMSType()))
    DBVStr(buffer).setBindingType(binding_);
}

void STMTHandle::STMTHandleImp::execute() {
  const ConcurrentUseCheck::Scope scope(use_);
  RDBMS_LOG(40) << "Execute [" << id() << "]: " << BufferListPrinter{inputParams_};
  affectedRows_ = -1;
  dbc_.markUsed();
  resetBlock();
  executedResult_ = true;
  try {
    if (!prepared_)
      processError(RDBMS_GENERAL_ERROR, "[RDBMS]: attempt to execute unprepared statement.");
    if (!rebindParams_.empty())
      rebindParametersIfNeeded();
    processExecutionResult(checkExecution(calls_.execute(hstmt_)));
  } catch (ASError& e) {
    noteStatement(e);
    throw;
  }
}

ArrayExecution STMTHandle::STMTHandleImp::executeArray(const std::vector<ParameterColumn>& columns, SQLULEN rows) {
  const ConcurrentUseCheck::Scope scope(use_);
  RDBMS_LOG(40) << "Execute [" << id() << "]: " << rows << " rows of " << columns.size() << " parameters";
  affectedRows_ = -1;
  dbc_.markUsed();
  resetBlock();
  executedResult_ = true;
  if (!prepared_)
    processError(RDBMS_GENERAL_ERROR, "[RDBMS]: attempt to execute unprepared statement.");
  if (rows == 0)
    processError(RDBMS_GENERAL_ERROR, "[RDBMS]: a parameter array needs at least one row.");
  check(calls_.freeStmt(hstmt_, SQL_RESET_PARAMS), Accept::SuccessWithInfo);
  parameterHolds_.clear();
  inputParams_.clear();
  rebindParams_.clear();
  ArrayExecution result;
  // A driver that leaves a row untouched must not make it look inserted.
  result.statuses.assign(rows, SQL_PARAM_UNUSED);
  auto attribute = [&](SQLINTEGER name, SQLPOINTER value) {
    check(calls_.setStmtAttr(hstmt_, name, value, 0), Accept::SuccessWithInfo);
  };
  // Back to single rows, so that no later call of this statement reads or
  // writes the arrays of this one.
  auto singleRows = [&] {
    calls_.freeStmt(hstmt_, SQL_CLOSE);
    check(calls_.freeStmt(hstmt_, SQL_RESET_PARAMS), Accept::SuccessWithInfo);
    attribute(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(1)));
    attribute(SQL_ATTR_PARAM_STATUS_PTR, nullptr);
    attribute(SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr);
  };
  try {
    attribute(SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(SQL_PARAM_BIND_BY_COLUMN)));
    attribute(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(rows));
    attribute(SQL_ATTR_PARAM_STATUS_PTR, result.statuses.data());
    attribute(SQL_ATTR_PARAMS_PROCESSED_PTR, &result.processed);
    SQLUSMALLINT number = 0;
    for (const ParameterColumn& column : columns)
      bindParameter(++number, column.valueType, column.parameterType, column.columnSize, column.decimalDigits,
                    column.values, column.width, column.indicators);
    const SQLRETURN rc = calls_.execute(hstmt_);
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA) {
      short judged = rc;
      try {
        judged = checkExecution(rc);
      } catch (ASError& e) {
        // The rows' values are in the arrays, not in the parameter list.
        e.setStatement(sql_, std::string());
        result.error = e;
      }
      if (!result.error) {
        processExecutionResult(judged);
        result.rowCount = affectedRows_;
      }
    } else {
      // Read before anything else is called on the statement, which would clear the records.
      SQLLEN row = 0;
      if (rc == SQL_ERROR &&
          SQL_SUCCEEDED(calls_.getDiagField(SQL_HANDLE_STMT, hstmt_, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr)) &&
          row > 0 && static_cast<SQLULEN>(row) <= rows)
        result.diagnosedRow = row;
      try {
        check(rc, Accept::SuccessWithInfoWithData);
      } catch (ASError& e) {
        e.setStatement(sql_, std::string());
        result.error = e;
      }
    }
  } catch (...) {
    try {
      singleRows();
    } catch (...) {
    }
    throw;
  }
  singleRows();
  return result;
}

void STMTHandle::STMTHandleImp::directExecute() {
  const ConcurrentUseCheck::Scope scope(use_);
  const SQLINTEGER length = detail::sqlTextLength(sql_);
  RDBMS_LOG(40) << "Direct execute [" << id() << "]: " << sql_;
  affectedRows_ = -1;
  dbc_.markUsed();
  resetBlock();
  executedResult_ = true;
  try {
    rebindParametersIfNeeded();
    processExecutionResult(checkExecution(calls_.execDirect(hstmt_, sqlText(sql_), length)));
  } catch (ASError& e) {
    noteStatement(e);
    throw;
  }
}

short STMTHandle::STMTHandleImp::checkExecution(SQLRETURN returnCode) {
  if (returnCode == SQL_SUCCESS_WITH_INFO)
    refuseServerError();
  return check(returnCode, Accept::SuccessWithInfoWithData);
}

void STMTHandle::STMTHandleImp::refuseServerError() {
  const ServerErrorQuery& query = dbc_.env().imp().serverErrorQuery();
  // The query runs statements of its own, whose warnings ask nothing further.
  thread_local bool asking = false;
  if (!query || asking)
    return;
  // Read before anything else is called on this statement, which would clear them.
  const std::vector<detail::DiagnosticRecord> records =
      detail::readDiagnostics(SQL_SUCCESS_WITH_INFO, SQL_HANDLE_STMT, hstmt_, calls_.diagnostics);
  std::vector<ServerError> errors;
  try {
    struct Asking {
      bool& flag;
      ~Asking() { flag = false; }
    } guard{asking = true};
    errors = query(dbc_);
  } catch (const std::exception& e) {
    // Nothing more is known than the driver said: its warning stands.
    RDBMS_LOG(30) << "[STMTHandleImp]: the server's errors of a statement that succeeded with warnings could not be "
                     "read: "
                  << e.what();
    return;
  }
  if (errors.empty())
    return;
  // The record that carries the server's error: its SQLSTATE and text are the driver's.
  for (const ServerError& error : errors)
    for (const detail::DiagnosticRecord& record : records)
      if (record.nativeError == error.nativeError)
        detail::reportRecord(record, calls_.errorRules);
  // The driver gave no record of it: the server's own text.
  detail::reportRecord({"HY000", errors.front().nativeError, errors.front().message}, calls_.errorRules);
}

void STMTHandle::STMTHandleImp::processExecutionResult(short returnCode) {
  if (returnCode == SQL_NO_DATA) {
    // A searched UPDATE or DELETE that touched no row.
    affectedRows_ = 0;
    return;
  }
  check(calls_.rowCount(hstmt_, &affectedRows_), Accept::SuccessWithInfo);
  // Rows changed inside a transaction are lost unless it commits, which the
  // session warns of when it ends. A query's count is that of its rows, and a
  // statement whose result columns are bound is one.
  if (affectedRows_ > 0 && !dbc_.autoCommit() && !dbc_.hasUncommittedChanges() && boundColumns_.empty() &&
      columnsInResultSet() == 0)
    dbc_.noteChanges();
}

bool STMTHandle::STMTHandleImp::moreResults() {
  const ConcurrentUseCheck::Scope scope(use_);
  resetBlock();
  // A further result has no row count to tell its size: its rows come one at a time.
  executedResult_ = false;
  return check(calls_.moreResults(hstmt_), Accept::SuccessWithInfoWithData) != SQL_NO_DATA;
}

void STMTHandle::STMTHandleImp::discardResults() {
  const ConcurrentUseCheck::Scope scope(use_);
  affectedRows_ = -1;
  rowsFetched_ = 0;
  resetBlock();
  check(calls_.freeStmt(hstmt_, SQL_CLOSE), Accept::SuccessWithInfo);
}

short STMTHandle::STMTHandleImp::columnsInResultSet() {
  const ConcurrentUseCheck::Scope scope(use_);
  SQLSMALLINT count = 0;
  check(calls_.numResultCols(hstmt_, &count), Accept::SuccessWithInfo);
  return count;
}

void STMTHandle::STMTHandleImp::checkOrUpdateOutputBuffers(std::vector<base_buffer>& buffers) {
  const ConcurrentUseCheck::Scope scope(use_);
  try {
    describeOutputBuffers(buffers);
  } catch (ASError& e) {
    noteStatement(e);
    throw;
  }
}

void STMTHandle::STMTHandleImp::describeOutputBuffers(std::vector<base_buffer>& buffers) {
  const SQLSMALLINT count = columnsInResultSet();
  const bool fill = buffers.empty();
  if (!fill && buffers.size() != static_cast<std::size_t>(count)) {
    try {
      processError(RDBMS_GENERAL_ERROR, "Result contains more columns then bound buffers");
    } catch (ASError& e) {
      // The first column without a buffer, when there are more columns.
      if (buffers.size() < static_cast<std::size_t>(count))
        nameColumn(e, static_cast<SQLUSMALLINT>(buffers.size() + 1), 0);
      throw;
    }
  }
  resultColumns_.clear();
  for (SQLUSMALLINT column = 1; column <= count; ++column) {
    SQLCHAR name[256];
    SQLSMALLINT nameLength = 0, dataType = 0, decimalDigits = 0, nullable = 0;
    SQLULEN size = 0;
    check(
        calls_.describeCol(hstmt_, column, name, sizeof name, &nameLength, &dataType, &size, &decimalDigits, &nullable),
        Accept::SuccessWithInfo);
    const DBTypePair pair = getDBTypePair(dataType, clamped<int>(size), decimalDigits);
    resultColumns_.push_back(
        {std::string(reinterpret_cast<const char*>(name), strnlen(reinterpret_cast<const char*>(name), sizeof name)),
         pair});
    // A select item without a buffer of its own (a computed column whose
    // binding is still the shared placeholder) gets one made for its column
    // too: the driver would write every row into the placeholder.
    const bool placeholder = !fill && buffers[column - 1].isSameBuffer(dummyBuffer);
    if (fill || placeholder) {
      const bool isUnsigned = pair.type == DB_INTEGER && dataType == SQL_INTEGER && isUnsignedInteger(column);
      base_buffer made = getBuffer(unsignedColumnType(pair, dataType, isUnsigned).type,
                                   columnBufferSize(pair, clamped<unsigned int>(size)));
      if (fill)
        buffers.push_back(made);
      else
        buffers[column - 1] = made;
    }
  }
}

bool STMTHandle::STMTHandleImp::isUnsignedInteger(SQLUSMALLINT column) {
  SQLLEN type = 0;
  check(calls_.colAttribute(hstmt_, column, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &type),
        Accept::SuccessWithInfo);
  switch (type) {
  case SQL_TINYINT:
  case SQL_SMALLINT:
  case SQL_INTEGER:
  case SQL_BIGINT:
  case SQL_DECIMAL:
  case SQL_NUMERIC:
    break;
  default:
    return false; // ODBC describes every non-numeric column as unsigned
  }
  SQLLEN isUnsigned = SQL_FALSE;
  check(calls_.colAttribute(hstmt_, column, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned),
        Accept::SuccessWithInfo);
  return isUnsigned == SQL_TRUE;
}

base_buffer STMTHandle::STMTHandleImp::getBuffer(DBType type, unsigned int size) const {
  // A binary buffer grows to each fetched value instead of being limited to the described size.
  base_buffer buffer = makeBuffer(type, isBinaryType(type) ? 0 : size);
  fixStrBinding(buffer);
  return buffer;
}

void STMTHandle::STMTHandleImp::bindOutputBuffers(std::vector<base_buffer>& buffers) {
  const ConcurrentUseCheck::Scope scope(use_);
  if (blockBound_) {
    // The rows not handed on yet are fetched one at a time into the new
    // buffers, from the next one on, by its position.
    if (resultStarted_)
      refetchRow_ = static_cast<SQLLEN>(rowsBefore_ + blockNext_ + 1);
    check(calls_.setStmtAttr(hstmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(1)), 0),
          Accept::SuccessWithInfo);
    blockBound_ = false;
  }
  blockCapacity_ = 0;
  columnsUnbound_ = false;
  boundColumnLayout_.clear();
  getDataBuffers_.clear();
  integerColumns_.clear();
  unsignedBound_ = false;
  // Column bindings outlive a new preparation: without this the driver would go
  // on writing into the buffers of an earlier binding, which the caller may
  // have released, wherever the new vector leaves a column unbound.
  check(calls_.freeStmt(hstmt_, SQL_UNBIND), Accept::SuccessWithInfo);
  columnHolds_.clear();
  boundColumns_.clear();
  unsigned short column = 0;
  for (base_buffer& buffer : buffers) {
    ++column;
    if (buffer.getDataNeeded()) {
      getDataBuffers_.emplace(column, buffer);
      continue;
    }
    fixStrBinding(buffer);
    const int size = buffer.bufferSize();
    if (size == 0)
      processError(RDBMS_GENERAL_ERROR, "Buffer of zero size may not be bound");
    SQLSMALLINT valueType = buffer.sqlValueType();
    if (valueType == SQL_C_SLONG || valueType == SQL_C_SBIGINT) {
      // Converted as signed, an unsigned value above the signed range arrives
      // negative without a warning; taken unsigned it can be checked.
      const bool isUnsigned = isUnsignedInteger(column);
      if (isUnsigned)
        valueType = valueType == SQL_C_SLONG ? SQL_C_ULONG : SQL_C_UBIGINT;
      integerColumns_.push_back({column, buffer, isUnsigned});
      unsignedBound_ = unsignedBound_ || isUnsigned;
    }
    char* const target = static_cast<char*>(buffer.getMemoryOfNBytes(static_cast<unsigned int>(size)));
    check(calls_.bindCol(hstmt_, column, valueType, target, size, buffer.getStrLen_or_IndPtr()),
          Accept::SuccessWithInfo);
    // From here on the driver writes into this buffer on every fetch.
    boundColumns_.push_back(buffer);
    columnHolds_.emplace_back(buffer);
    const SQLLEN terminator = valueType == SQL_C_CHAR ? 1 : valueType == SQL_C_WCHAR ? 2 : 0;
    boundColumnLayout_.push_back(
        {column, valueType, target, buffer.getStrLen_or_IndPtr(), size, terminator, 0, 0, nullptr, nullptr});
  }
  // Blocks take at most blockBytes of arrays, and are worth it from two rows on.
  const std::size_t blockBytes = 64 * 1024;
  if (blockSetting_ > 1 && scrollable_ && getDataBuffers_.empty() && !boundColumnLayout_.empty()) {
    std::size_t rowBytes = 0;
    for (const BoundColumn& bound : boundColumnLayout_)
      rowBytes += static_cast<std::size_t>(bound.width) + sizeof(SQLLEN);
    const std::size_t rows = std::min<std::size_t>(blockSetting_, blockBytes / rowBytes);
    if (rows >= 2) {
      blockCapacity_ = rows;
      std::size_t values = 0, indicators = 0;
      for (BoundColumn& bound : boundColumnLayout_) {
        bound.values = values;
        bound.indicators = indicators;
        values += rows * static_cast<std::size_t>(bound.width);
        indicators += rows;
      }
      // Made when a result is first read in blocks.
      blockValues_.clear();
      blockIndicators_.clear();
    }
  }
}

bool STMTHandle::STMTHandleImp::readsInBlocks() {
  // A row count of 0 or 1 (this driver counts the rows of a result) leaves
  // nothing to gain; an unknown count (-1) may hide many rows.
  return blockCapacity_ > 1 && executedResult_ && (affectedRows_ < 0 || affectedRows_ > 1);
}

void STMTHandle::STMTHandleImp::bindBlock(bool arrays) {
  if (arrays && blockValues_.empty()) {
    std::size_t values = 0;
    for (const BoundColumn& bound : boundColumnLayout_)
      values += blockCapacity_ * static_cast<std::size_t>(bound.width);
    blockValues_.resize(values);
    blockIndicators_.resize(blockCapacity_ * boundColumnLayout_.size());
  }
  const auto setRows = [&](SQLULEN rows) {
    check(calls_.setStmtAttr(hstmt_, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rows), 0),
          Accept::SuccessWithInfo);
  };
  // The driver must never write a block into buffers made for one row: the
  // columns go to the arrays before the block grows, and the block shrinks
  // before they go back to the buffers. Until all that is done the columns
  // count as unbound.
  blockBound_ = false;
  columnsUnbound_ = true;
  if (!arrays)
    setRows(1);
  for (BoundColumn& bound : boundColumnLayout_) {
    SQLPOINTER target = bound.target;
    SQLLEN* indicator = bound.indicator;
    if (arrays) {
      target = &blockValues_[bound.values];
      indicator = &blockIndicators_[bound.indicators];
      bound.blockValues = &blockValues_[bound.values];
      bound.blockIndicators = indicator;
    }
    check(calls_.bindCol(hstmt_, bound.column, bound.valueType, target, bound.width, indicator),
          Accept::SuccessWithInfo);
  }
  if (arrays)
    setRows(blockCapacity_);
  columnsUnbound_ = false;
  blockBound_ = arrays;
}

// Inline in fetch(), which reads most single rows.
inline bool STMTHandle::STMTHandleImp::fetchRow(SQLLEN row) {
  rowsFetched_ = 0;
  const short rc = check(row == 0 ? calls_.fetch(hstmt_) : calls_.fetchScroll(hstmt_, SQL_FETCH_ABSOLUTE, row),
                         Accept::SuccessWithInfoWithData);
  if (rowsFetched_ > 1)
    processError(RDBMS_GENERAL_ERROR, "[RDBMS]: fetch does not support more then one fetched rows yet.");
  if (rowsFetched_ == 0)
    return false;
  if (!integerColumns_.empty() && (unsignedBound_ || rc == SQL_SUCCESS_WITH_INFO))
    checkIntegerColumns(rc == SQL_SUCCESS_WITH_INFO);
  for (auto& entry : getDataBuffers_) {
    try {
      getData(entry.first, entry.second);
    } catch (ASError& e) {
      nameColumn(e, entry.first, entry.second.getRDBMSType());
      throw;
    }
  }
  return true;
}

// Inline in fetch(), which hands on most rows of a block.
inline void STMTHandle::STMTHandleImp::deliverBlockRow(SQLULEN row) {
  for (const BoundColumn& bound : boundColumnLayout_) {
    const SQLLEN indicator = bound.blockIndicators[row];
    *bound.indicator = indicator;
    if (indicator == SQL_NULL_DATA)
      continue;
    // What a fetch into the buffer writes: a value of its type, or text and its
    // terminator (all of the room when the text was cut or its length is unknown).
    SQLLEN bytes = bound.width;
    const char* const value = bound.blockValues + row * static_cast<SQLULEN>(bytes);
    char* const target = bound.target;
    if (bound.terminator == 0) {
      // Integers, doubles and timestamps copied inline, without a call.
      if (bytes == 4) {
        std::memcpy(target, value, 4);
        continue;
      }
      if (bytes == 8) {
        std::memcpy(target, value, 8);
        continue;
      }
      if (bytes == 16) {
        std::memcpy(target, value, 16);
        continue;
      }
    } else if (indicator >= 0 && indicator < bytes - bound.terminator) {
      bytes = indicator + bound.terminator;
    }
    if (bytes >= 8 && bytes <= 16) {
      // Short text inline too, as two words that may overlap.
      std::memcpy(target, value, 8);
      std::memcpy(target + bytes - 8, value + bytes - 8, 8);
    } else {
      std::memcpy(target, value, static_cast<std::size_t>(bytes));
    }
  }
  if (unsignedBound_)
    checkIntegerColumns(false);
}

bool STMTHandle::STMTHandleImp::fetch() {
  const ConcurrentUseCheck::Scope scope(use_);
  try {
    // The usual case first: the next row of a block fetched already.
    if (blockBound_ && blockNext_ < blockClean_) {
      deliverBlockRow(blockNext_++);
      return true;
    }
    // A row fetched now would leave some buffers as they were.
    if (columnsUnbound_)
      processError(RDBMS_GENERAL_ERROR, "[RDBMS]: the result columns lost their binding when it failed to change; "
                                        "bind them again before fetching.");
    if (!resultStarted_) {
      resultStarted_ = true;
      const bool blocks = readsInBlocks();
      if (blocks != blockBound_)
        bindBlock(blocks);
    }
    if (blockBound_)
      return fetchBlock();
    const SQLLEN row = refetchRow_;
    refetchRow_ = 0;
    return fetchRow(row);
  } catch (ASError& e) {
    noteStatement(e);
    throw;
  }
}

bool STMTHandle::STMTHandleImp::fetchBlock() {
  // The rows of a block fetched already are handed on by fetch().
  if (blockClean_ == blockRows_) {
    rowsBefore_ += blockRows_;
    blockRows_ = blockNext_ = blockClean_ = 0;
    rowsFetched_ = 0;
    std::fill(rowStatus_.begin(), rowStatus_.end(), static_cast<SQLUSMALLINT>(SQL_ROW_NOROW));
    const SQLRETURN rc = calls_.fetch(hstmt_);
    if (rc == SQL_NO_DATA)
      return false;
    // Warnings or errors of the block are left to the fetch of each row alone.
    if (rc == SQL_SUCCESS && rowsFetched_ <= blockCapacity_) {
      blockRows_ = rowsFetched_;
      const SQLUSMALLINT* const status = rowStatus_.data();
      SQLULEN clean = 0;
      while (clean < blockRows_ && status[clean] == SQL_ROW_SUCCESS)
        ++clean;
      blockClean_ = clean;
      if (blockRows_ == 0)
        return false;
      if (blockClean_ > 0) {
        deliverBlockRow(blockNext_++);
        return true;
      }
    } else {
      blockRows_ = 1;
    }
  }
  // The first row not delivered cleanly, and the rest of the result, one at a time.
  const SQLLEN row = static_cast<SQLLEN>(rowsBefore_ + blockClean_ + 1);
  bindBlock(false);
  return fetchRow(row);
}

void STMTHandle::STMTHandleImp::checkIntegerColumns(bool driverWarned) {
  // A truncation warning names its column when the driver knows it; this
  // driver never does, and then every integer column is a suspect. The records
  // are read before anything else is called on the statement, which would
  // clear them.
  bool verifyAll = false;
  std::vector<SQLINTEGER> named;
  for (SQLSMALLINT record = 1; driverWarned; ++record) {
    SQLCHAR state[6] = {0}, text[512];
    SQLINTEGER nativeError = 0;
    SQLSMALLINT textLength = 0;
    if (!SQL_SUCCEEDED(
            calls_.diagnostics(SQL_HANDLE_STMT, hstmt_, record, state, &nativeError, text, sizeof text, &textLength)))
      break;
    const char* s = reinterpret_cast<const char*>(state);
    // 01S07: fractional truncation; 22003: numeric value out of range.
    if (std::strcmp(s, "01S07") != 0 && std::strcmp(s, "22003") != 0)
      continue;
    SQLINTEGER column = SQL_COLUMN_NUMBER_UNKNOWN;
    if (SQL_SUCCEEDED(
            calls_.getDiagField(SQL_HANDLE_STMT, hstmt_, record, SQL_DIAG_COLUMN_NUMBER, &column, 0, nullptr)) &&
        column > 0)
      named.push_back(column);
    else
      verifyAll = true;
  }
  for (const IntegerColumn& integer : integerColumns_) {
    const bool verify = verifyAll || std::find(named.begin(), named.end(), integer.column) != named.end();
    if (!verify && !integer.isUnsigned)
      continue;
    try {
      checkIntegerColumn(integer, verify);
    } catch (ASError& e) {
      nameColumn(e, integer.column, integer.buffer.getRDBMSType());
      throw;
    }
  }
}

void STMTHandle::STMTHandleImp::checkIntegerColumn(const IntegerColumn& integer, bool verifyText) {
  const base_buffer& buffer = integer.buffer;
  if (buffer.IsNull())
    return;
  const bool wide = buffer.getRDBMSType() == DB_BIGINT;
  const int bits = wide ? 64 : 32;
  std::uint64_t stored = 0;
  if (wide) {
    std::memcpy(&stored, buffer.getDataPtr(), sizeof(std::uint64_t));
  } else {
    std::uint32_t narrow = 0;
    std::memcpy(&narrow, buffer.getDataPtr(), sizeof narrow);
    stored = narrow;
  }
  detail::IntegerFit fit = detail::IntegerFit::Exact;
  if (verifyText) {
    char text[128] = {0}; // the longest DECIMAL has 65 digits
    SQLLEN indicator = 0;
    check(calls_.getData(hstmt_, integer.column, SQL_C_CHAR, text, sizeof text, &indicator), Accept::SuccessWithInfo);
    if (indicator == SQL_NULL_DATA)
      return;
    fit = detail::integerFit(std::string(text, strnlen(text, sizeof text)), bits, integer.isUnsigned, stored);
  }
  // The buffer is read as signed: an unsigned value with the top bit set would read negative.
  if (fit == detail::IntegerFit::Exact && integer.isUnsigned && (stored >> (bits - 1)) != 0)
    fit = detail::IntegerFit::OutOfRange;
  if (fit == detail::IntegerFit::Exact)
    return;
  const std::string column =
      "[RDBMS]: the value of result column " + std::to_string(integer.column) + " (" + columnName(integer.column) + ")";
  const std::string target = std::to_string(bits) + "-bit integer buffer";
  if (fit == detail::IntegerFit::Fraction)
    processError(RDBMS_GENERAL_ERROR, column + " has a fraction that its " + target + " cannot hold.");
  if (fit == detail::IntegerFit::NotANumber)
    processError(RDBMS_GENERAL_ERROR, column + " is not a number; its " + target + " cannot hold it.");
  processError(RDBMS_GENERAL_ERROR, column + " is out of the range of its " + target + ".");
}

std::string STMTHandle::STMTHandleImp::columnName(SQLUSMALLINT column) {
  std::string name;
  SQLSMALLINT sqlType = 0, digits = 0;
  SQLULEN size = 0;
  describeColumn(column, name, sqlType, size, digits);
  return name;
}

bool STMTHandle::STMTHandleImp::describeColumn(SQLUSMALLINT column, std::string& name, SQLSMALLINT& sqlType,
                                               SQLULEN& size, SQLSMALLINT& digits) {
  SQLCHAR text[256] = {0};
  SQLSMALLINT nameLength = 0, nullable = 0;
  if (!SQL_SUCCEEDED(
          calls_.describeCol(hstmt_, column, text, sizeof text, &nameLength, &sqlType, &size, &digits, &nullable)))
    return false;
  name.assign(reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text), sizeof text));
  return true;
}

void STMTHandle::STMTHandleImp::nameColumn(ASError& failure, SQLUSMALLINT column, int bufferType) {
  if (!failure.column().empty())
    return;
  std::string name;
  SQLSMALLINT sqlType = 0, digits = 0;
  SQLULEN size = 0;
  if (!describeColumn(column, name, sqlType, size, digits))
    return;
  if (bufferType == 0) {
    try {
      bufferType = getDBTypePair(sqlType, clamped<int>(size), digits).type;
    } catch (const ASError&) {
      // A type the library has no buffer for: none to name.
    }
  }
  failure.setColumn(name, bufferType, sqlType);
}

void STMTHandle::STMTHandleImp::getData(unsigned short column, base_buffer& buffer) {
  SQLLEN* const indicator = buffer.getStrLen_or_IndPtr();
  const SQLSMALLINT type = buffer.sqlValueType();
  // First only the length, into the buffer's own indicator.
  char scratch[1];
  check(calls_.getData(hstmt_, column, type, scratch, 0, indicator), Accept::SuccessWithInfoWithData);
  if (buffer.IsNull())
    return;
  SQLLEN remaining = *indicator;
  if (remaining == SQL_NO_TOTAL)
    processError(RDBMS_GENERAL_ERROR, "[RDBMS]: SQLGetData cannot determine data size.");
  // Text arrives with a terminator after each piece, which needs room of its own.
  const SQLLEN terminator = !isCharacterType(buffer.getRDBMSType()) ? 0 : type == SQL_C_WCHAR ? 2 : 1;
  // Room for `bytes` bytes of the value, as the buffer counts it.
  auto roomFor = [&](SQLLEN bytes) {
    if (bytes + terminator > INT_MAX)
      processError(RDBMS_GENERAL_ERROR,
                   "[RDBMS]: SQLGetData: a value of more than 2 GiB cannot be read into a buffer.");
    return static_cast<char*>(buffer.getMemoryOfNBytes(static_cast<unsigned int>(bytes + terminator)));
  };
  if (remaining == 0) {
    // Complete after the length query; a binary buffer has no storage for an
    // empty value, and the driver manager refuses a null target.
    roomFor(0);
    return;
  }
  // The value may arrive in more pieces than the length promised (this driver
  // counts a character beyond the Basic Multilingual Plane as one UTF-16 unit
  // when it only reports the length); each piece goes after the last, and a
  // piece that filled its room says how much is left.
  const SQLLEN unknownRest = 65536;
  SQLLEN have = 0;
  for (;;) {
    const SQLLEN room = remaining + terminator;
    char* target = roomFor(have + remaining);
    check(calls_.getData(hstmt_, column, type, target + have, room, indicator), Accept::SuccessWithInfo);
    const SQLLEN left = *indicator;
    if (left != SQL_NO_TOTAL && left <= remaining) {
      have += left;
      break;
    }
    have += remaining;
    remaining = left == SQL_NO_TOTAL ? unknownRest : left - remaining;
  }
  // The buffer takes the value's own length, also when the driver announced more.
  roomFor(have);
  *indicator = have;
}

void STMTHandle::STMTHandleImp::sqlColumns(const std::string& catalog, const std::string& schema,
                                           const std::string& table, const std::string& column) {
  const ConcurrentUseCheck::Scope scope(use_);
  affectedRows_ = -1;
  resetBlock();
  executedResult_ = false;
  const SQLSMALLINT lengths[] = {catalogLength(catalog), catalogLength(schema), catalogLength(table),
                                 catalogLength(column)};
  SQLCHAR* const args[] = {catalogArgument(catalog), catalogArgument(schema), catalogArgument(table),
                           catalogArgument(column)};
  RDBMS_LOG(50) << "SQLColumns [" << id() << "]: '" << getStrForLogging(args[0]) << "', '" << getStrForLogging(args[1])
                << "', '" << getStrForLogging(args[2]) << "', '" << getStrForLogging(args[3]) << "'";
  processExecutionResult(
      check(calls_.columns(hstmt_, args[0], lengths[0], args[1], lengths[1], args[2], lengths[2], args[3], lengths[3]),
            Accept::SuccessWithInfoWithData));
}

void STMTHandle::STMTHandleImp::sqlPrimaryKeys(const std::string& catalog, const std::string& schema,
                                               const std::string& table) {
  const ConcurrentUseCheck::Scope scope(use_);
  affectedRows_ = -1;
  resetBlock();
  executedResult_ = false;
  const SQLSMALLINT lengths[] = {catalogLength(catalog), catalogLength(schema), catalogLength(table)};
  SQLCHAR* const args[] = {catalogArgument(catalog), catalogArgument(schema), catalogArgument(table)};
  RDBMS_LOG(50) << "SQLPrimaryKeys [" << id() << "]: '" << getStrForLogging(args[0]) << "', '"
                << getStrForLogging(args[1]) << "', '" << getStrForLogging(args[2]) << "'";
  processExecutionResult(
      check(calls_.primaryKeys(hstmt_, args[0], lengths[0], args[1], lengths[1], args[2], lengths[2]),
            Accept::SuccessWithInfoWithData));
}

// ---- STMTHandle

STMTHandle::STMTHandle(const DBCHandle& dbc, const std::string& sql) : imp_(new STMTHandleImp(dbc, sql)) {}

namespace {

template <class Buffers> std::ostream& writeLoggedValues(std::ostream& out, const Buffers& buffers) {
  const char* separator = "";
  for (const base_buffer& buffer : buffers) {
    out << separator << loggedValue(buffer);
    separator = ", ";
  }
  return out;
}

} // namespace

std::ostream& operator<<(std::ostream& out, const BufferListPrinter& printer) {
  return writeLoggedValues(out, printer.buffers);
}

std::ostream& operator<<(std::ostream& out, const BufferVectorPrinter& printer) {
  return writeLoggedValues(out, printer.buffers);
}

} // namespace rdbms
