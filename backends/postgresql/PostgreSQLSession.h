#pragma once
// The PostgreSQL session: an ODBC session with the PostgreSQL driver's
// connection-string entries, the SQL words COMMIT and ROLLBACK, cursors with
// the PostgreSQL printer, the session's lock time-out, the server's process id
// for the connection and a liveness probe.

#include "rdbms/odbc/backend/Backend.h"

#include <boost/optional.hpp>

#include <list>
#include <string>
#include <utility>

namespace rdbms {

// How long the driver waits, in seconds, for a connection to be set up
// ("ConnectTimeout"; 0 waits for ever). A server that does not answer then
// fails the connect instead of stopping its thread.
struct PostgreSQLTimeouts {
  static constexpr unsigned int maximum = maximumTimeoutSeconds;
  unsigned int connect = 10;
};

// The time-outs of the configuration, the defaults where it gives none. Fails on
// a value that is not a whole number of seconds from 0 to 86400.
PostgreSQLTimeouts readPostgreSQLTimeouts(const Config& config);

class PostgreSQLConnectionStringBuilder : public ConnectionStringBuilder {
public:
  explicit PostgreSQLConnectionStringBuilder(const PostgreSQLTimeouts& timeouts = PostgreSQLTimeouts());
  void user(const std::string& value) override;
  void password(const std::string& value) override;
  // The driver's settings the backend relies on, before the "ConnStr" text,
  // whose own entries of these keys therefore win: booleans as bits, a
  // statement that fails inside a transaction undone alone (the transaction
  // goes on, as on other servers), and the connect time-out.
  void options() override;
  // "PostgreSQL".
  std::string driverName() const override;

private:
  PostgreSQLTimeouts timeouts_;
};

// A server version as (major, minor): (15, 4) for 15.4, (9, 6) for 9.6.x;
// (-1, -1) when it cannot be read.
using PostgreSQLVersion = std::pair<int, int>;

// The version from the server's "server_version_num" (150004, 90624).
PostgreSQLVersion parsePostgreSQLVersion(long long number);

class PostgreSQLSessionImp : public ODBCSessionImp {
public:
  // Connects; a connection failure propagates.
  explicit PostgreSQLSessionImp(ODBCDatabaseBase& database);
  ~PostgreSQLSessionImp() override;

  // `timeout` in milliseconds, PostgreSQL's own unit ("SET lock_timeout"); 0
  // waits for ever. Like every setting, it goes back to what it was when the
  // transaction it was set in rolls back.
  void setLockTimeout(unsigned int timeout) override;
  ASCursor cursor() override;
  ASCursor cursor(const std::string& sql, const std::list<base_buffer>& params) override;
  // Runs "SELECT 1"; false on any failure.
  bool isValid() override;
  // pg_backend_pid() in decimal: the server process that serves the connection.
  std::string id() override;
  std::string commit_cmd() const override;
  std::string rollback_cmd() const override;

  // Read once per session, also across re-initialisations.
  PostgreSQLVersion getServerVersion();

private:
  // The integer in the first column of the first row of `sql`.
  long long queryInteger(const std::string& sql);

  boost::optional<PostgreSQLVersion> serverVersion;
};

} // namespace rdbms
