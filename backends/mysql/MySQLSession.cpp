/*
 * Turns configuration into driver settings and implements the MySQL session on top of the ODBC
 * one. Time-outs are read when the session is built and written into the connection string as the
 * builder's options. The session caches the server version on first use, and setLockTimeout sends
 * its SET only to servers that take the variable. Cursors are made as MySQL cursors, so their SQL
 * is printed in the MySQL dialect.
 */
#include "backends/mysql/MySQLSession.h"

#include "backends/mysql/MySQLCursor.h"
#include "backends/mysql/SmallResult.h"
#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/core/Error.h"

#include <sstream>
#include <vector>

namespace rdbms {

MySQLTimeouts readTimeouts(const Config& config) {
  const MySQLTimeouts defaults;
  MySQLTimeouts timeouts;
  timeouts.connect = timeoutSeconds(config, "ConnectTimeout", defaults.connect, "MySQLDatabaseImp");
  timeouts.read = timeoutSeconds(config, "ReadTimeout", defaults.read, "MySQLDatabaseImp");
  timeouts.write = timeoutSeconds(config, "WriteTimeout", defaults.write, "MySQLDatabaseImp");
  return timeouts;
}

MySQLConnectionStringBuilder::MySQLConnectionStringBuilder(const MySQLTimeouts& timeouts) : timeouts_(timeouts) {}

void MySQLConnectionStringBuilder::user(const std::string& value) { append("user", value); }

void MySQLConnectionStringBuilder::password(const std::string& value) { append("password", value); }

void MySQLConnectionStringBuilder::options() {
  append("CONN_TIMEOUT", std::to_string(timeouts_.connect));
  append("READ_TIMEOUT", std::to_string(timeouts_.read));
  append("WRITE_TIMEOUT", std::to_string(timeouts_.write));
}

std::string MySQLConnectionStringBuilder::driverName() const { return "MySQL"; }

ServerVersion parseServerVersion(const std::string& text) {
  std::istringstream in(text);
  int major = -1;
  int minor = -1;
  in >> major;
  if (in.fail() || major < 0)
    return {-1, -1};
  // A text that ends after the major number has no minor number either.
  if (!in.eof() && in.peek() == '.') {
    // Consumes the dot: "10.11.6-MariaDB" gives 10, then 11, and the rest of the text is never
    // read.
    in.get();
    in >> minor;
  } else {
    // A text such as "8" ends after the major number, giving (8, 0).
    minor = 0;
  }
  // A dot not followed by a number, as in "5.x", fails the read and gives (-1, -1).
  if (in.fail() || minor < 0)
    return {-1, -1};
  return {major, minor};
}

bool supportsLockTimeout(const ServerVersion& version) {
  // innodb_lock_wait_timeout became a session variable in 5.1; every later
  // major version keeps it, whatever its minor number (8.0, 10.0, 11.0).
  return version.first > 5 || (version.first == 5 && version.second >= 1);
}

MySQLSessionImp::MySQLSessionImp(ODBCDatabaseBase& database)
    : ODBCSessionImp(database, new MySQLConnectionStringBuilder(readTimeouts(database.configuration()))) {}

// Here rather than in a base class: naming the session asks the server through id().
MySQLSessionImp::~MySQLSessionImp() { warnIfChangesAreLost("is destroyed"); }

ASCursor MySQLSessionImp::cursor() { return ASCursor(*new MySQLCursorImp(*this)); }

ASCursor MySQLSessionImp::cursor(const std::string& sql, const std::list<base_buffer>& params) {
  return ASCursor(*new MySQLCursorImp(*this, sql, params));
}

bool MySQLSessionImp::isValid() {
  try {
    execute("SELECT 1");
    return true;
  } catch (...) {
    return false;
  }
}

std::string MySQLSessionImp::id() {
  SmallResult connection(dbc, "SELECT CONNECTION_ID()", {Buffer_t<int, int>()});
  connection.next();
  return std::to_string(connection.integer(0));
}

ServerVersion MySQLSessionImp::getServerVersion() {
  if (serverVersion)
    return *serverVersion;
  SmallResult result(dbc, "SELECT VERSION()", {DBVStr(255)});
  ServerVersion version(-1, -1);
  if (result.next())
    version = parseServerVersion(result.text(0));
  // An unreadable version is cached as (-1, -1) too, so it is not asked for again and the lock
  // time-out is then never set.
  serverVersion = version;
  return version;
}

void MySQLSessionImp::setLockTimeout(unsigned int timeout) {
  // Rounded up to whole seconds: 1500 ms gives 1 + 1 = 2, 2000 ms gives 2, and 0 stays 0.
  if (supportsLockTimeout(getServerVersion()))
    execute("SET SESSION innodb_lock_wait_timeout=" + std::to_string(timeout / 1000 + (timeout % 1000 != 0)) + ";");
}

std::string MySQLSessionImp::commit_cmd() const { return "COMMIT"; }

std::string MySQLSessionImp::rollback_cmd() const { return "ROLLBACK"; }

} // namespace rdbms
