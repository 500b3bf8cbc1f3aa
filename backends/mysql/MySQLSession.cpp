#include "backends/mysql/MySQLSession.h"

#include "backends/mysql/MySQLCursor.h"
#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/odbc/STMTHandle.h"

#include <sstream>
#include <vector>

namespace rdbms {

void MySQLConnectionStringBuilder::user(const std::string& value) { append("user", value); }

void MySQLConnectionStringBuilder::password(const std::string& value) { append("password", value); }

void MySQLConnectionStringBuilder::options() {}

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
    in.get();
    in >> minor;
  } else {
    minor = 0;
  }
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
    : ODBCSessionImp(database, new MySQLConnectionStringBuilder) {}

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
  STMTHandle statement(dbc, "SELECT CONNECTION_ID()");
  statement.prepare();
  statement.execute();
  std::vector<base_buffer> row{Buffer_t<int, int>()};
  statement.bindOutputBuffers(row);
  statement.fetch();
  row[0].syncValues(true);
  return std::to_string(Buffer_t<int, int>(row[0]).value());
}

ServerVersion MySQLSessionImp::getServerVersion() {
  if (serverVersion)
    return *serverVersion;
  STMTHandle statement(dbc, "SELECT VERSION()");
  statement.prepare();
  statement.execute();
  std::vector<base_buffer> row{DBVStr(255)};
  statement.bindOutputBuffers(row);
  ServerVersion version(-1, -1);
  if (statement.fetch()) {
    row[0].syncValues(true);
    version = parseServerVersion(DBVStr(row[0]).value());
  }
  serverVersion = version;
  return version;
}

void MySQLSessionImp::setLockTimeout(unsigned int timeout) {
  if (supportsLockTimeout(getServerVersion()))
    execute("SET SESSION innodb_lock_wait_timeout=" + std::to_string(timeout / 1000 + (timeout % 1000 != 0)) + ";");
}

std::string MySQLSessionImp::commit_cmd() const { return "COMMIT"; }

std::string MySQLSessionImp::rollback_cmd() const { return "ROLLBACK"; }

} // namespace rdbms
