#include "rdbms/odbc/ParameterArray.h"

#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/buffers/TimestampBuffer.h"
#include "rdbms/core/Error.h"
#include "rdbms/odbc/TypeMapping.h"

#include <sqlext.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace rdbms {

namespace {

// The room a column of values at most `need` bytes long gets: rounded up, and
// grown by half at least, so that a column widens only a few times.
SQLLEN widthFor(SQLLEN need, SQLLEN width) {
  if (need <= width)
    return width;
  const SQLLEN grown = std::max(need, width + width / 2);
  return (grown + 7) & ~static_cast<SQLLEN>(7);
}

[[noreturn]] void bindingChanged(std::size_t column) {
  processError(RDBMS_GENERAL_ERROR, "[RDBMS]: parameter " + std::to_string(column + 1) +
                                        " of the batch changed its binding while the batch was being built.");
}

[[noreturn]] void lengthBeyondBuffer(std::size_t column) {
  processError(RDBMS_GENERAL_ERROR,
               "[RDBMS]: parameter " + std::to_string(column + 1) + " of the batch has a length beyond its buffer.");
}

// The length of a present value: its indicator, unless that holds a marker
// (which fails as getDataLength fails).
int lengthOf(SQLLEN indicator) {
  if (indicator < 0 || indicator > INT_MAX)
    return getDataLength(indicator);
  return static_cast<int>(indicator);
}

} // namespace

ParameterArray::ParameterArray(std::size_t blockRows, std::size_t blockBytes)
    : blockRows_(std::max<std::size_t>(blockRows, 1)), blockBytes_(blockBytes) {}

void ParameterArray::reset(const std::list<base_buffer>& params, StrBinding_t binding) {
  std::vector<Source> sources;
  sources.reserve(params.size());
  bool binary = false;
  for (base_buffer buffer : params) {
    if (isCharacterType(buffer.getRDBMSType()))
      DBVStr(buffer).setBindingType(binding);
    const bool moves = buffer.needBindingEveryTime();
    Source source{buffer,
                  buffer.sqlValueType(),
                  buffer.parameterType(),
                  buffer.sqlDecimalDigits(),
                  getColumnSize(buffer),
                  false,
                  buffer.getRDBMSType() == DB_TIMESTAMP,
                  false,
                  0,
                  buffer.getStrLen_or_IndPtr(),
                  moves ? nullptr : static_cast<const char*>(buffer.getDataPtr()),
                  moves ? -1 : buffer.bufferSize()};
    source.variable =
        source.valueType == SQL_C_CHAR || source.valueType == SQL_C_WCHAR || source.valueType == SQL_C_BINARY;
    source.binary = source.valueType == SQL_C_BINARY;
    binary = binary || source.binary;
    if (!source.variable)
      source.fixedWidth = buffer.bufferSize();
    source.parameterType = parameterTypeFor(source.parameterType, buffer.bufferSize());
    sources.push_back(source);
  }
  sources_.swap(sources);
  binary_ = binary;
  lengths_.assign(sources_.size(), 0);
  indicators_.assign(sources_.size(), 0);
  clear();
}

void ParameterArray::clear() {
  blocks_.clear();
  rows_ = 0;
}

void ParameterArray::startBlock() {
  Block block;
  block.start = rows_;
  block.columns.resize(sources_.size());
  for (std::size_t i = 0; i < sources_.size(); ++i)
    block.columns[i].width = sources_[i].variable ? 8 : sources_[i].fixedWidth;
  blocks_.push_back(std::move(block));
}

void ParameterArray::resize(Column& column, std::size_t rows, SQLLEN width, std::size_t filled) const {
  // Left uninitialised: the driver reads of a value only the bytes its
  // indicator gives, which are written first; zeroing the arrays as they
  // doubled cost a batch about 50 instructions a row.
  std::unique_ptr<char[]> values(new char[rows * static_cast<std::size_t>(width)]);
  if (rows != column.capacityRows) {
    std::unique_ptr<SQLLEN[]> indicators(new SQLLEN[rows]);
    if (filled)
      std::copy(column.indicators.get(), column.indicators.get() + filled, indicators.get());
    column.indicators = std::move(indicators);
  }
  if (filled && column.values) {
    if (width == column.width) {
      std::memcpy(values.get(), column.values.get(), filled * static_cast<std::size_t>(width));
    } else {
      for (std::size_t row = 0; row < filled; ++row)
        std::memcpy(values.get() + row * static_cast<std::size_t>(width),
                    column.values.get() + row * static_cast<std::size_t>(column.width),
                    static_cast<std::size_t>(column.width));
    }
  }
  column.values = std::move(values);
  column.capacityRows = rows;
  column.width = width;
}

bool ParameterArray::appendFitting(Block& block) {
  // The values go to the block's next row, which counts only once all of them
  // were checked and written; until then the driver never sees it.
  const std::size_t row = block.rows;
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    const Source& source = sources_[i];
    if (source.buffer.sqlValueType() != source.valueType)
      bindingChanged(i);
    Column& column = block.columns[i];
    SQLLEN& cell = column.indicators[row];
    const SQLLEN indicator = *source.indicator;
    if (indicator == SQL_NULL_DATA) {
      cell = SQL_NULL_DATA;
      continue;
    }
    if (source.timestamp)
      Buffer_t<tagTIMESTAMP_STRUCT, long>(source.buffer).checkStoredDate();
    char* const target = column.values.get() + row * static_cast<std::size_t>(column.width);
    const char* const value = source.data ? source.data : static_cast<const char*>(source.buffer.getDataPtr());
    if (!source.variable) {
      // Integers, doubles and timestamps copied inline, without a call.
      if (source.fixedWidth == 4)
        std::memcpy(target, value, 4);
      else if (source.fixedWidth == 8)
        std::memcpy(target, value, 8);
      else if (source.fixedWidth == 16)
        std::memcpy(target, value, 16);
      else
        std::memcpy(target, value, static_cast<std::size_t>(source.fixedWidth));
      // A present value's length: the driver ignores it for fixed-size types.
      cell = source.fixedWidth;
      continue;
    }
    const int length = lengthOf(indicator);
    if (length > (source.bufferSize >= 0 ? source.bufferSize : source.buffer.bufferSize()))
      lengthBeyondBuffer(i);
    if (length > column.width)
      return false;
    lengths_[i] = length;
    if (length > 0)
      std::memcpy(target, value, static_cast<std::size_t>(length));
    cell = length;
  }
  if (binary_)
    for (std::size_t i = 0; i < sources_.size(); ++i)
      if (sources_[i].binary && block.columns[i].indicators[row] != SQL_NULL_DATA)
        block.columns[i].longest = std::max(block.columns[i].longest, lengths_[i]);
  ++block.rows;
  ++rows_;
  return true;
}

void ParameterArray::addRow() {
  // Everything that may refuse the row is checked before anything changes.
  // The usual row goes on the current block as it is checked: when the block
  // has room for it and no value is wider than its column.
  if (!blocks_.empty() && !sources_.empty()) {
    Block& current = blocks_.back();
    if (current.rows < blockRows_ && current.rows < current.columns.front().capacityRows && appendFitting(current))
      return;
  }
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    Source& source = sources_[i];
    base_buffer& buffer = source.buffer;
    if (buffer.sqlValueType() != source.valueType)
      bindingChanged(i);
    const SQLLEN indicator = *buffer.getStrLen_or_IndPtr();
    indicators_[i] = indicator;
    if (indicator == SQL_NULL_DATA) {
      lengths_[i] = 0;
      continue;
    }
    if (source.timestamp)
      Buffer_t<tagTIMESTAMP_STRUCT, long>(buffer).checkStoredDate();
    if (!source.variable) {
      lengths_[i] = source.fixedWidth;
      continue;
    }
    const int length = getDataLength(indicator);
    if (length > buffer.bufferSize())
      lengthBeyondBuffer(i);
    lengths_[i] = length;
  }

  if (blocks_.empty() || blocks_.back().rows >= blockRows_)
    startBlock();
  // A row that would widen a block beyond its byte budget starts the next one.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Block& block = blocks_.back();
    bool widens = false;
    std::size_t rowBytes = 0;
    for (std::size_t i = 0; i < sources_.size(); ++i) {
      const SQLLEN width = widthFor(lengths_[i], block.columns[i].width);
      widens = widens || width != block.columns[i].width;
      rowBytes += static_cast<std::size_t>(width) + sizeof(SQLLEN);
    }
    if (attempt == 0 && widens && block.rows > 0 && (block.rows + 1) * rowBytes > blockBytes_)
      startBlock();
    else
      break;
  }

  Block& block = blocks_.back();
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    Column& column = block.columns[i];
    const SQLLEN width = widthFor(lengths_[i], column.width);
    if (block.rows == column.capacityRows)
      resize(column, std::min(blockRows_, std::max<std::size_t>(16, 2 * column.capacityRows)), width, block.rows);
    else if (width != column.width)
      resize(column, column.capacityRows, width, block.rows);
  }
  // From here on nothing fails.
  appendRow(block);
}

void ParameterArray::appendRow(Block& block) {
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    Column& column = block.columns[i];
    const SQLLEN indicator = indicators_[i];
    const SQLLEN length = lengths_[i];
    if (indicator != SQL_NULL_DATA && length > 0) {
      char* const cell = column.values.get() + block.rows * static_cast<std::size_t>(column.width);
      const void* const value = sources_[i].buffer.getDataPtr();
      // Integers and doubles copied inline, without a call.
      if (length == 4)
        std::memcpy(cell, value, 4);
      else if (length == 8)
        std::memcpy(cell, value, 8);
      else
        std::memcpy(cell, value, static_cast<std::size_t>(length));
    }
    // A present value's length: the driver ignores it for fixed-size types.
    column.indicators[block.rows] = indicator == SQL_NULL_DATA ? indicator : length;
    if (length > column.longest)
      column.longest = length;
  }
  ++block.rows;
  ++rows_;
}

ParameterColumn ParameterArray::bound(const Source& source, const Column& column, std::size_t row) const {
  ParameterColumn bound{source.valueType,
                        source.parameterType,
                        source.columnSize,
                        source.decimalDigits,
                        column.width,
                        column.values.get() + row * static_cast<std::size_t>(column.width),
                        column.indicators.get() + row};
  // A binary value's size is its column size; the array's is that of its longest value.
  if (source.binary)
    bound.columnSize = static_cast<SQLULEN>(std::max<SQLLEN>(column.longest, 1));
  bound.parameterType = parameterTypeFor(bound.parameterType, column.width);
  return bound;
}

std::vector<ParameterColumn> ParameterArray::columns(std::size_t block) {
  std::vector<ParameterColumn> columns;
  columns.reserve(sources_.size());
  for (std::size_t i = 0; i < sources_.size(); ++i)
    columns.push_back(bound(sources_[i], blocks_[block].columns[i], 0));
  return columns;
}

std::vector<ParameterColumn> ParameterArray::rowColumns(std::size_t block, std::size_t row) {
  std::vector<ParameterColumn> columns;
  columns.reserve(sources_.size());
  for (std::size_t i = 0; i < sources_.size(); ++i)
    columns.push_back(bound(sources_[i], blocks_[block].columns[i], row));
  return columns;
}

} // namespace rdbms
