#include "backends/mysql/SmallResult.h"

#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/StringBuffers.h"

#include <utility>

namespace rdbms {

SmallResult::SmallResult(const DBCHandle& connection, const std::string& sql, std::vector<base_buffer> row, Run run,
                         const std::list<base_buffer>& parameters)
    : statement_(connection, sql), row_(std::move(row)) {
  if (run == Run::direct) {
    statement_.directExecute();
  } else {
    statement_.prepare();
    if (!parameters.empty())
      statement_.setInputParameters(parameters);
    statement_.execute();
  }
  if (row_.empty())
    statement_.checkOrUpdateOutputBuffers(row_);
  statement_.bindOutputBuffers(row_);
}

base_buffer& SmallResult::read(std::size_t column) {
  // Only the columns read are decoded: the others may hold values cut to
  // their buffers, which are never looked at.
  row_[column].syncValues(true);
  return row_[column];
}

std::string SmallResult::text(std::size_t column) { return DBVStr(read(column)).value(); }

long long SmallResult::integer(std::size_t column) { return integerValue(read(column)); }

} // namespace rdbms
