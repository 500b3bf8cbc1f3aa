#include "rdbms/odbc/ParameterArray.h"

#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/buffers/TimestampBuffer.h"
#include "rdbms/core/Error.h"
#include "rdbms/odbc/TypeMapping.h"

#include <sqlext.h>

#include <algorithm>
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

} // namespace

ParameterArray::ParameterArray(std::size_t blockRows, std::size_t blockBytes)
    : blockRows_(std::max<std::size_t>(blockRows, 1)), blockBytes_(blockBytes) {}

void ParameterArray::reset(const std::list<base_buffer>& params, StrBinding_t binding) {
  std::vector<Source> sources;
  sources.reserve(params.size());
  for (base_buffer buffer : params) {
    if (isCharacterType(buffer.getRDBMSType()))
      DBVStr(buffer).setBindingType(binding);
    Source source{buffer,
                  buffer.sqlValueType(),
                  buffer.parameterType(),
                  buffer.sqlDecimalDigits(),
                  getColumnSize(buffer),
                  false,
                  buffer.getRDBMSType() == DB_TIMESTAMP,
                  false,
                  0};
    source.variable =
        source.valueType == SQL_C_CHAR || source.valueType == SQL_C_WCHAR || source.valueType == SQL_C_BINARY;
    source.binary = source.valueType == SQL_C_BINARY;
    if (!source.variable)
      source.fixedWidth = buffer.bufferSize();
    source.parameterType = parameterTypeFor(source.parameterType, buffer.bufferSize());
    sources.push_back(source);
  }
  sources_.swap(sources);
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
  column.indicators.reserve(rows);
  column.values = std::move(values);
  column.capacityRows = rows;
  column.width = width;
}

void ParameterArray::addRow() {
  // Everything that may refuse the row is checked before anything changes.
  // The row goes on the current block as it is when the block has room for
  // it and no value is wider than its column (the usual case), and is only
  // then copied.
  Block* const current = blocks_.empty() ? nullptr : &blocks_.back();
  bool fits = current && current->rows < blockRows_ && !sources_.empty() &&
              current->rows < current->columns.front().capacityRows;
  for (std::size_t i = 0; i < sources_.size(); ++i) {
    Source& source = sources_[i];
    base_buffer& buffer = source.buffer;
    if (buffer.sqlValueType() != source.valueType)
      processError(RDBMS_GENERAL_ERROR, "[RDBMS]: parameter " + std::to_string(i + 1) +
                                            " of the batch changed its binding while the batch was being built.");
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
      processError(RDBMS_GENERAL_ERROR,
                   "[RDBMS]: parameter " + std::to_string(i + 1) + " of the batch has a length beyond its buffer.");
    lengths_[i] = length;
    fits = fits && length <= current->columns[i].width;
  }
  if (fits) {
    appendRow(*current);
    return;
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
    column.indicators.push_back(indicator == SQL_NULL_DATA ? indicator : length);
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
                        const_cast<SQLLEN*>(column.indicators.data()) + row};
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
