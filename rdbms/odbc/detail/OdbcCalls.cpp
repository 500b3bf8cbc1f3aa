#include "rdbms/odbc/detail/OdbcCalls.h"

namespace rdbms {
namespace detail {

const OdbcCalls& driverManagerCalls() {
  static const OdbcCalls calls;
  return calls;
}

} // namespace detail
} // namespace rdbms
