#include "rdbms/odbc/STMTHandle.h"

#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/buffers/TypeDispatch.h"
#include "rdbms/core/Error.h"
#include "rdbms/core/Log.h"
#include "rdbms/odbc/Diagnostics.h"
#include "rdbms/odbc/TypeMapping.h"

#include <sqlext.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <ostream>

namespace rdbms {

namespace {

// Parameters larger than this travel as long data.
const int longDataThreshold = 8000;

// The driver manager's prototypes take SQL text as non-const; it is only read.
SQLCHAR* sqlText(const std::string& text) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str())); }

// A catalog argument: an empty one means no restriction and goes as a null pointer.
SQLCHAR* catalogArgument(const std::string& text) { return text.empty() ? nullptr : sqlText(text); }

template <class To, class From> To clamped(From value) {
  return static_cast<To>(std::min<From>(value, static_cast<From>(std::numeric_limits<To>::max())));
}

} // namespace

// ---- STMTHandleImp

STMTHandle::STMTHandleImp::STMTHandleImp(const DBCHandle& dbc, const std::string& sql)
    : dbc_(dbc), hstmt_(SQL_NULL_HSTMT), rowsFetched_(0), affectedRows_(0), prepared_(false),
      forcePrepare_(dbc.forcePrepareOnExec()), sql_(sql), binding_(dbc.getStringsBindingType()) {
  allocateStatement();
}

STMTHandle::STMTHandleImp::~STMTHandleImp() { freeStatement(); }

void STMTHandle::STMTHandleImp::allocateStatement() {
  SQLHSTMT allocated = SQL_NULL_HSTMT;
  const SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc_.hdbc(), &allocated);
  hstmt_ = SQL_SUCCEEDED(rc) ? allocated : SQL_NULL_HSTMT;
  try {
    CheckSuccess(rc, SQL_HANDLE_STMT, hstmt_);
    CheckSuccess(SQLSetStmtAttr(hstmt_, SQL_ATTR_ROWS_FETCHED_PTR, &rowsFetched_, 0), SQL_HANDLE_STMT, hstmt_);
  } catch (...) {
    if (hstmt_ != SQL_NULL_HSTMT)
      SQLFreeHandle(SQL_HANDLE_STMT, hstmt_);
    hstmt_ = SQL_NULL_HSTMT;
    throw;
  }
}

void STMTHandle::STMTHandleImp::freeStatement() {
  if (hstmt_ == SQL_NULL_HSTMT)
    return;
  try {
    CheckSuccessWithInfo(SQLFreeStmt(hstmt_, SQL_DROP), SQL_HANDLE_STMT, hstmt_);
  } catch (...) {
    RDBMS_LOG(10) << "[STMTHandleImp::freeStatement] Unexpected error";
  }
  hstmt_ = SQL_NULL_HSTMT;
}

void STMTHandle::STMTHandleImp::prepare(const std::string& sql) {
  if (!sql.empty())
    sql_ = sql;
  RDBMS_LOG(40) << "Prepare [" << id() << "]: " << sql_;
  if (prepared_ && forcePrepare_) {
    // A fresh statement: the bindings of the old one are gone, callers bind again.
    freeStatement();
    prepared_ = false;
    allocateStatement();
  }
  CheckSuccessWithInfo(SQLPrepare(hstmt_, sqlText(sql_), static_cast<SQLINTEGER>(sql_.size())), SQL_HANDLE_STMT,
                       hstmt_);
  prepared_ = true;
}

void STMTHandle::STMTHandleImp::setInputParameters(const std::list<base_buffer>& params) {
  // Parameter bindings outlive the list that made them: without this a marker
  // that the new list leaves unbound would still point into a buffer of the
  // old list, which is released below.
  CheckSuccessWithInfo(SQLFreeStmt(hstmt_, SQL_RESET_PARAMS), SQL_HANDLE_STMT, hstmt_);
  parameterHolds_.clear();
  inputParams_ = params;
  rebindParams_.clear();
  doInputParamsBinding();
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
    SQLSMALLINT sqlType = buffer.parameterType();
    if (size > longDataThreshold) {
      if (sqlType == SQL_WVARCHAR)
        sqlType = SQL_WLONGVARCHAR;
      else if (sqlType == SQL_VARCHAR)
        sqlType = SQL_LONGVARCHAR;
    }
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
  CheckSuccessWithInfo(SQLBindParameter(hstmt_, number, SQL_PARAM_INPUT, valueType, parameterType, columnSize,
                                        decimalDigits, data, bufferLength, indicator),
                       SQL_HANDLE_STMT, hstmt_);
}

void STMTHandle::STMTHandleImp::fixStrBinding(base_buffer& buffer) const {
  if (isCharacterType(buffer.getRDBMSType()))
    DBVStr(buffer).setBindingType(binding_);
}

void STMTHandle::STMTHandleImp::execute() {
  RDBMS_LOG(40) << "Execute [" << id() << "]: " << BufferListPrinter{inputParams_};
  affectedRows_ = -1;
  if (!prepared_)
    processError(RDBMS_GENERAL_ERROR, "[RDBMS]: attempt to execute unprepared statement.");
  rebindParametersIfNeeded();
  processExecutionResult(CheckSuccessWithInfoWithData(SQLExecute(hstmt_), SQL_HANDLE_STMT, hstmt_));
}

void STMTHandle::STMTHandleImp::directExecute() {
  RDBMS_LOG(40) << "Direct execute [" << id() << "]: " << sql_;
  affectedRows_ = -1;
  rebindParametersIfNeeded();
  processExecutionResult(CheckSuccessWithInfoWithData(
      SQLExecDirect(hstmt_, sqlText(sql_), static_cast<SQLINTEGER>(sql_.size())), SQL_HANDLE_STMT, hstmt_));
}

void STMTHandle::STMTHandleImp::processExecutionResult(short returnCode) {
  if (returnCode == SQL_NO_DATA) {
    // A searched UPDATE or DELETE that touched no row.
    affectedRows_ = 0;
    return;
  }
  CheckSuccessWithInfo(SQLRowCount(hstmt_, &affectedRows_), SQL_HANDLE_STMT, hstmt_);
}

bool STMTHandle::STMTHandleImp::moreResults() {
  return CheckSuccessWithInfoWithData(SQLMoreResults(hstmt_), SQL_HANDLE_STMT, hstmt_) != SQL_NO_DATA;
}

void STMTHandle::STMTHandleImp::discardResults() {
  affectedRows_ = -1;
  rowsFetched_ = 0;
  CheckSuccessWithInfo(SQLFreeStmt(hstmt_, SQL_CLOSE), SQL_HANDLE_STMT, hstmt_);
}

short STMTHandle::STMTHandleImp::columnsInResultSet() {
  SQLSMALLINT count = 0;
  CheckSuccessWithInfo(SQLNumResultCols(hstmt_, &count), SQL_HANDLE_STMT, hstmt_);
  return count;
}

void STMTHandle::STMTHandleImp::checkOrUpdateOutputBuffers(std::vector<base_buffer>& buffers) {
  const SQLSMALLINT count = columnsInResultSet();
  const bool fill = buffers.empty();
  if (!fill && buffers.size() != static_cast<std::size_t>(count))
    processError(RDBMS_GENERAL_ERROR, "Result contains more columns then bound buffers");
  for (SQLUSMALLINT column = 1; column <= count; ++column) {
    SQLCHAR name[256];
    SQLSMALLINT nameLength = 0, dataType = 0, decimalDigits = 0, nullable = 0;
    SQLULEN size = 0;
    CheckSuccessWithInfo(
        SQLDescribeCol(hstmt_, column, name, sizeof name, &nameLength, &dataType, &size, &decimalDigits, &nullable),
        SQL_HANDLE_STMT, hstmt_);
    const DBTypePair pair = getDBTypePair(dataType, clamped<int>(size), decimalDigits);
    if (fill)
      buffers.push_back(getBuffer(pair.type, clamped<unsigned int>(size)));
  }
}

base_buffer STMTHandle::STMTHandleImp::getBuffer(DBType type, unsigned int size) const {
  // A binary buffer grows to each fetched value instead of being limited to the described size.
  base_buffer buffer = makeBuffer(type, isBinaryType(type) ? 0 : size);
  fixStrBinding(buffer);
  return buffer;
}

void STMTHandle::STMTHandleImp::bindOutputBuffers(std::vector<base_buffer>& buffers) {
  getDataBuffers_.clear();
  // Column bindings outlive a new preparation: without this the driver would go
  // on writing into the buffers of an earlier binding, which the caller may
  // have released, wherever the new vector leaves a column unbound.
  CheckSuccessWithInfo(SQLFreeStmt(hstmt_, SQL_UNBIND), SQL_HANDLE_STMT, hstmt_);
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
    CheckSuccessWithInfo(SQLBindCol(hstmt_, column, buffer.sqlValueType(),
                                    buffer.getMemoryOfNBytes(static_cast<unsigned int>(size)), size,
                                    buffer.getStrLen_or_IndPtr()),
                         SQL_HANDLE_STMT, hstmt_);
    // From here on the driver writes into this buffer on every fetch.
    boundColumns_.push_back(buffer);
    columnHolds_.emplace_back(buffer);
  }
}

bool STMTHandle::STMTHandleImp::fetch() {
  rowsFetched_ = 0;
  CheckSuccessWithInfoWithData(SQLFetch(hstmt_), SQL_HANDLE_STMT, hstmt_);
  if (rowsFetched_ > 1)
    processError(RDBMS_GENERAL_ERROR, "[RDBMS]: fetch does not support more then one fetched rows yet.");
  if (rowsFetched_ == 0)
    return false;
  for (auto& entry : getDataBuffers_)
    getData(entry.first, entry.second);
  return true;
}

void STMTHandle::STMTHandleImp::getData(unsigned short column, base_buffer& buffer) {
  SQLLEN* const indicator = buffer.getStrLen_or_IndPtr();
  const SQLSMALLINT type = buffer.sqlValueType();
  // First only the length, into the buffer's own indicator.
  char scratch[1];
  CheckSuccessWithInfoWithData(SQLGetData(hstmt_, column, type, scratch, 0, indicator), SQL_HANDLE_STMT, hstmt_);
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
    CheckSuccessWithInfo(SQLGetData(hstmt_, column, type, target + have, room, indicator), SQL_HANDLE_STMT, hstmt_);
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
  affectedRows_ = -1;
  SQLCHAR* const args[] = {catalogArgument(catalog), catalogArgument(schema), catalogArgument(table),
                           catalogArgument(column)};
  RDBMS_LOG(50) << "SQLColumns [" << id() << "]: '" << getStrForLogging(args[0]) << "', '" << getStrForLogging(args[1])
                << "', '" << getStrForLogging(args[2]) << "', '" << getStrForLogging(args[3]) << "'";
  processExecutionResult(CheckSuccessWithInfoWithData(
      SQLColumns(hstmt_, args[0], static_cast<SQLSMALLINT>(catalog.size()), args[1],
                 static_cast<SQLSMALLINT>(schema.size()), args[2], static_cast<SQLSMALLINT>(table.size()), args[3],
                 static_cast<SQLSMALLINT>(column.size())),
      SQL_HANDLE_STMT, hstmt_));
}

void STMTHandle::STMTHandleImp::sqlPrimaryKeys(const std::string& catalog, const std::string& schema,
                                               const std::string& table) {
  affectedRows_ = -1;
  SQLCHAR* const args[] = {catalogArgument(catalog), catalogArgument(schema), catalogArgument(table)};
  RDBMS_LOG(50) << "SQLPrimaryKeys [" << id() << "]: '" << getStrForLogging(args[0]) << "', '"
                << getStrForLogging(args[1]) << "', '" << getStrForLogging(args[2]) << "'";
  processExecutionResult(CheckSuccessWithInfoWithData(
      SQLPrimaryKeys(hstmt_, args[0], static_cast<SQLSMALLINT>(catalog.size()), args[1],
                     static_cast<SQLSMALLINT>(schema.size()), args[2], static_cast<SQLSMALLINT>(table.size())),
      SQL_HANDLE_STMT, hstmt_));
}

// ---- STMTHandle

STMTHandle::STMTHandle(const DBCHandle& dbc, const std::string& sql) : imp_(new STMTHandleImp(dbc, sql)) {}

std::ostream& operator<<(std::ostream& out, const BufferListPrinter& printer) {
  const char* separator = "";
  for (const base_buffer& buffer : printer.buffers) {
    out << separator << loggedValue(buffer);
    separator = ", ";
  }
  return out;
}

} // namespace rdbms
