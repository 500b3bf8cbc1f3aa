#pragma once
// How the diagnostics of PostgreSQL servers are read: by their SQLSTATE (the
// driver passes the server's own five-character code on), for a lost
// connection, a deadlock, a duplicate key and the rest.

#include "rdbms/core/ErrorRules.h"

namespace rdbms {

// The rules the PostgreSQL database installs; a constant of this library.
const ASErrorRules& postgreSQLErrorRules();

} // namespace rdbms
