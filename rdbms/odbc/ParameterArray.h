#pragma once
// Rows of statement parameters gathered for execution as ODBC parameter
// arrays: each added row is a copy of the stored values of the statement's
// parameter buffers, laid out column-wise in blocks that are bound and
// executed one block at a time.

#include "rdbms/buffers/BaseBuffer.h"
#include "rdbms/platform/Export.h"
#include "rdbms/odbc/STMTHandle.h"

#include <sql.h>

#include <cstddef>
#include <list>
#include <memory>
#include <vector>

namespace rdbms {

class DORVAN_API ParameterArray {
public:
  // A block ends after `blockRows` rows, or earlier when its values would
  // take more than `blockBytes` bytes (a block holds at least one row).
  explicit ParameterArray(std::size_t blockRows = 1000, std::size_t blockBytes = 8u << 20);

  // Starts an empty array whose columns are `params`, in marker order. String
  // buffers get `binding` first, as a statement would impose it.
  void reset(const std::list<base_buffer>& params, StrBinding_t binding);
  // Appends a row: the current values of the parameter buffers. A row that
  // cannot be sent (a timestamp no fetch could read back, a length the buffer
  // does not hold, a buffer whose type changed) is refused and nothing is added.
  void addRow();
  // Drops every row; the columns stay.
  void clear();

  std::size_t rows() const { return rows_; }
  std::size_t blocks() const { return blocks_.size(); }
  // The number of rows in block `block`, and the batch row (from 0) it starts with.
  std::size_t blockRows(std::size_t block) const { return blocks_[block].rows; }
  std::size_t blockStart(std::size_t block) const { return blocks_[block].start; }
  // The columns of block `block`, ready to bind for blockRows(block) rows.
  std::vector<ParameterColumn> columns(std::size_t block);
  // The columns of row `row` (from 0) of block `block` alone, for one row.
  std::vector<ParameterColumn> rowColumns(std::size_t block, std::size_t row);

private:
  // A parameter buffer and how its values are bound.
  struct Source {
    base_buffer buffer;
    SQLSMALLINT valueType;
    SQLSMALLINT parameterType;
    SQLSMALLINT decimalDigits;
    SQLULEN columnSize;
    // Text and binary values: their length varies from row to row.
    bool variable;
    bool timestamp;
    bool binary;
    // The width of a value of a fixed-size type.
    SQLLEN fixedWidth;
    // The buffer's length/indicator cell.
    const SQLLEN* indicator;
    // The buffer's storage and its size, which stay where they are unless
    // the buffer is bound again before every execution (then null and -1:
    // they are asked for each row).
    const char* data;
    int bufferSize;
  };
  struct Column {
    SQLLEN width = 0;
    std::size_t capacityRows = 0;
    std::unique_ptr<char[]> values;
    // One per row of capacity; the first `rows` of the block are in use.
    std::unique_ptr<SQLLEN[]> indicators;
    // The longest value of the column, in bytes.
    SQLLEN longest = 0;
  };
  struct Block {
    std::size_t start = 0;
    std::size_t rows = 0;
    std::vector<Column> columns;
  };

  void startBlock();
  // Checks the row and writes it to the end of `block`, which has a row of
  // room, as long as each value fits its column; true when it did (and the
  // row counts), false when a value is wider than its column (nothing
  // counts). Fails as addRow does.
  bool appendFitting(Block& block);
  // Copies the row checked last (lengths_, indicators_) to the end of `block`, which has room for it.
  void appendRow(Block& block);
  // Gives `column` room for `rows` values of `width` bytes, keeping the values it has.
  void resize(Column& column, std::size_t rows, SQLLEN width, std::size_t filled) const;
  ParameterColumn bound(const Source& source, const Column& column, std::size_t row) const;

  std::size_t blockRows_;
  std::size_t blockBytes_;
  std::vector<Source> sources_;
  // A column of binary values, whose longest value is its column size.
  bool binary_ = false;
  std::vector<Block> blocks_;
  std::size_t rows_ = 0;
  // Per row, reused: the bytes each value needs.
  std::vector<SQLLEN> lengths_;
  // Per row, reused: each value's indicator as the check read it.
  std::vector<SQLLEN> indicators_;
};

} // namespace rdbms
