#pragma once
// The password a configuration gives, shared by the connection-string builder
// and the ODBC database, which reads it once up front to report a bad file early.

#include "rdbms/core/Config.h"

#include <boost/optional.hpp>

#include <string>

namespace rdbms {
namespace detail {

// The password: the value of "Password", or the first line of the file that
// "PasswordFile" names (a program argument is visible to every local user, a
// file can be closed to them).
boost::optional<std::string> configuredPassword(const Config& config);

} // namespace detail
} // namespace rdbms
