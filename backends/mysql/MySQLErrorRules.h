#pragma once
// How the diagnostics of MySQL-compatible servers (and of their client
// library, which the driver passes on) are read: their native error numbers
// for a lost connection, a deadlock, a duplicate key and the rest.

#include "rdbms/core/ErrorRules.h"

namespace rdbms {

// The rules the MySQL database installs; a constant of this library.
const ASErrorRules& mysqlErrorRules();

} // namespace rdbms
