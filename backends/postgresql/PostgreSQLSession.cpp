/*
 * Sets up PostgreSQL sessions on the ODBC session. The connect time-out read from the
 * configuration goes to the builder, which puts it into the connection string, and cursors carry
 * the PostgreSQL printer. queryInteger is the shared path for one-value queries, used by id() and
 * by getServerVersion(), whose cached result decides whether setLockTimeout sends its SET.
 */
#include "backends/postgresql/PostgreSQLSession.h"

#include "backends/postgresql/PostgreSQLCursor.h"
#include "rdbms/buffers/NumericBuffers.h"
#include "rdbms/core/Error.h"

namespace rdbms {

PostgreSQLTimeouts readPostgreSQLTimeouts(const Config& config) {
  PostgreSQLTimeouts timeouts;
  // The default, 10 seconds, is passed as the value to keep when the configuration gives none.
  timeouts.connect = timeoutSeconds(config, "ConnectTimeout", timeouts.connect, "PostgreSQLDatabaseImp");
  return timeouts;
}

PostgreSQLConnectionStringBuilder::PostgreSQLConnectionStringBuilder(const PostgreSQLTimeouts& timeouts)
    : timeouts_(timeouts) {}

void PostgreSQLConnectionStringBuilder::user(const std::string& value) { append("UID", value); }

void PostgreSQLConnectionStringBuilder::password(const std::string& value) { append("PWD", value); }

void PostgreSQLConnectionStringBuilder::options() {
  append("BoolsAsChar", "0");
  // With the default this is connect_timeout=10.
  append("pqopt", "connect_timeout=" + std::to_string(timeouts_.connect));
}

std::string PostgreSQLConnectionStringBuilder::driverName() const { return "PostgreSQL"; }

PostgreSQLVersion parsePostgreSQLVersion(long long number) {
  // Zero or below gives (-1, -1), the unreadable version.
  if (number <= 0)
    return {-1, -1};
  // From 10 on the number is major * 10000 + minor; before, major and minor
  // took two digits each before a two-digit patch level.
  if (number >= 100000)
    return {static_cast<int>(number / 10000), static_cast<int>(number % 10000)};
  // Before 10, 90624 gives 9 and 906 % 100 = 6, so (9, 6), dropping the patch level 24; from 10
  // on, 150004 gives (15, 4).
  return {static_cast<int>(number / 10000), static_cast<int>(number / 100 % 100)};
}

PostgreSQLSessionImp::PostgreSQLSessionImp(ODBCDatabaseBase& database)
    : ODBCSessionImp(database,
                     new PostgreSQLConnectionStringBuilder(readPostgreSQLTimeouts(database.configuration()))) {}

// Here rather than in a base class: naming the session asks the server through id().
PostgreSQLSessionImp::~PostgreSQLSessionImp() { warnIfChangesAreLost("is destroyed"); }

ASCursor PostgreSQLSessionImp::cursor() { return ASCursor(*new PostgreSQLCursorImp(*this)); }

ASCursor PostgreSQLSessionImp::cursor(const std::string& sql, const std::list<base_buffer>& params) {
  return ASCursor(*new PostgreSQLCursorImp(*this, sql, params));
}

bool PostgreSQLSessionImp::isValid() {
  try {
    execute("SELECT 1");
    return true;
  } catch (...) {
    return false;
  }
}

long long PostgreSQLSessionImp::queryInteger(const std::string& sql) {
  ASCursor result = cursor(sql, {});
  // No row, or a NULL value, fails instead of reading as zero.
  if (!result.Fetch() || result[0].IsNull())
    processError(RDBMS_GENERAL_ERROR, "[PostgreSQLSessionImp]: \"" + sql + "\" gave no value.");
  return integerValue(result[0]);
}

std::string PostgreSQLSessionImp::id() { return std::to_string(queryInteger("SELECT pg_backend_pid()")); }

PostgreSQLVersion PostgreSQLSessionImp::getServerVersion() {
  // An unreadable (-1, -1) is cached as well, so it is never asked again.
  if (!serverVersion)
    serverVersion = parsePostgreSQLVersion(queryInteger("SELECT current_setting('server_version_num')::integer"));
  return *serverVersion;
}

void PostgreSQLSessionImp::setLockTimeout(unsigned int timeout) {
  // The setting came with 9.3; older servers wait for ever.
  const PostgreSQLVersion version = getServerVersion();
  // (9, 2) skips the SET, while (9, 3) and (10, 0) send it; (-1, -1) from an unreadable version
  // skips it too.
  if (version.first > 9 || (version.first == 9 && version.second >= 3))
    execute("SET lock_timeout = " + std::to_string(timeout));
}

std::string PostgreSQLSessionImp::commit_cmd() const { return "COMMIT"; }

std::string PostgreSQLSessionImp::rollback_cmd() const { return "ROLLBACK"; }

} // namespace rdbms
