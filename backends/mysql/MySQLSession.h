#pragma once
// The MySQL session: an ODBC session with the MySQL connection-string
// entries, the SQL words COMMIT and ROLLBACK, cursors with the MySQL printer,
// InnoDB's lock wait time-out, the server's connection id and a liveness probe.

#include "rdbms/odbc/backend/Backend.h"

#include <boost/optional.hpp>

#include <list>
#include <string>
#include <utility>

namespace rdbms {

// How long the driver waits, in seconds, for a connection to be set up
// ("ConnectTimeout"), for each answer of the server ("ReadTimeout") and for the
// server to take what is sent ("WriteTimeout"); 0 waits for ever. A server that
// hangs then fails a call as a lost connection instead of stopping its thread.
// The read time-out bounds every statement: one that may run longer (a long
// report, a lock wait beyond the server's default 50 s) needs a longer one.
struct MySQLTimeouts {
  static constexpr unsigned int maximum = maximumTimeoutSeconds;
  unsigned int connect = 10;
  unsigned int read = 60;
  unsigned int write = 60;
};

// The time-outs of the configuration, the defaults where it gives none. Fails on
// a value that is not a whole number of seconds from 0 to 86400.
MySQLTimeouts readTimeouts(const Config& config);

class MySQLConnectionStringBuilder : public ConnectionStringBuilder {
public:
  explicit MySQLConnectionStringBuilder(const MySQLTimeouts& timeouts = MySQLTimeouts());
  void user(const std::string& value) override;
  void password(const std::string& value) override;
  // The time-outs, as CONN_TIMEOUT, READ_TIMEOUT and WRITE_TIMEOUT: before the
  // "ConnStr" text, whose own entries of these keys therefore win.
  void options() override;
  std::string driverName() const override;

private:
  MySQLTimeouts timeouts_;
};

// A server version as (major, minor); (-1, -1) when it cannot be read.
using ServerVersion = std::pair<int, int>;

// The (major, minor) at the start of a version text such as "10.11.6-MariaDB"
// or "5.1.73-log"; a missing minor number reads as 0.
ServerVersion parseServerVersion(const std::string& text);

// Whether a server of that version takes InnoDB's session lock wait time-out:
// every version from 5.1 on.
bool supportsLockTimeout(const ServerVersion& version);

class MySQLSessionImp : public ODBCSessionImp {
public:
  // Connects; a connection failure propagates.
  explicit MySQLSessionImp(ODBCDatabaseBase& database);
  ~MySQLSessionImp() override;

  // `timeout` in milliseconds, applied in whole seconds rounded up: a part of
  // a second must not become 0, which the server takes as "do not wait".
  void setLockTimeout(unsigned int timeout) override;
  ASCursor cursor() override;
  ASCursor cursor(const std::string& sql, const std::list<base_buffer>& params) override;
  // Runs "SELECT 1"; false on any failure.
  bool isValid() override;
  // CONNECTION_ID() in decimal.
  std::string id() override;
  std::string commit_cmd() const override;
  std::string rollback_cmd() const override;

  // Read once per session, also across re-initialisations.
  ServerVersion getServerVersion();

private:
  boost::optional<ServerVersion> serverVersion;
};

} // namespace rdbms
