#pragma once
// A short query the backend runs for itself (the server's version, status,
// errors, a table's keys): executed on a connection, its rows fetched one by
// one, each value decoded when it is read.

#include "rdbms/buffers/BaseBuffer.h"
#include "rdbms/odbc/STMTHandle.h"

#include <cstddef>
#include <list>
#include <string>
#include <vector>

namespace rdbms {

class SmallResult {
public:
  // How the text goes to the server: prepared and executed, or executed at once.
  enum class Run { prepared, direct };

  // Runs `sql` on `connection` with `parameters` and binds `row` to its
  // result; an empty `row` gets buffers as the result describes its columns.
  SmallResult(const DBCHandle& connection, const std::string& sql, std::vector<base_buffer> row,
              Run run = Run::prepared, const std::list<base_buffer>& parameters = {});

  // Moves to the next row; false when there is none.
  bool next() { return statement_.fetch(); }

  bool isNull(std::size_t column) const { return row_[column].IsNull(); }
  // The column's value of the current row, as text and as an integer of either width.
  std::string text(std::size_t column);
  long long integer(std::size_t column);

private:
  base_buffer& read(std::size_t column);

  STMTHandle statement_;
  std::vector<base_buffer> row_;
};

} // namespace rdbms
