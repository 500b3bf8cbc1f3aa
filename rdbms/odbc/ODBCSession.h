#pragma once
// The session every ODBC backend shares: one ODBC connection per session,
// opened with a connection string built from the database's configuration,
// plain SQL, transactions and reconnection. What differs per product (the
// user and password keys, the driver name, the SQL words for commit and
// rollback, cursors, lock time-outs, the connection's identity) is left to a
// backend subclass.

#include "rdbms/buffers/DBType.h"
#include "rdbms/core/Config.h"
#include "rdbms/core/Export.h"
#include "rdbms/db/ASDatabase.h"
#include "rdbms/db/ASSession.h"
#include "rdbms/odbc/ODBCHandles.h"

#include <memory>
#include <string>

namespace rdbms {

// Writes the entries of a connection string, one operation per configuration
// key; a backend supplies its user and password keys and its driver's name.
class DORVAN_API ConnectionStringBuilder {
public:
  virtual ~ConnectionStringBuilder();

  // "DSN", "Server", "Driver" (driverName() when `value` is empty) and "Database".
  virtual void dsn(const std::string& value);
  virtual void host(const std::string& value);
  virtual void driver(const std::string& value);
  virtual void database(const std::string& value);
  virtual void user(const std::string& value) = 0;
  virtual void password(const std::string& value) = 0;
  // Fixed entries of the backend; none by default.
  virtual void options();
  virtual std::string driverName() const = 0;

  // Appends key=value; the value is braced when it could end its entry early.
  void append(const std::string& key, const std::string& value);

  const std::string& connectionString() const { return connectionString_; }
  void clear() { connectionString_.clear(); }

private:
  std::string connectionString_;
};

// A connection string, and the same string as log lines show it.
struct ConnectionString {
  std::string text;
  // The value written by the builder's password() and every PWD or password
  // entry of "ConnStr" replaced by asterisks.
  std::string logged;
};

// The connection string for the configuration's "DSN", "Database", "Host",
// "Driver" (written only with "Host"), "UserName", "Password" and "ConnStr"
// (appended unchanged).
DORVAN_API ConnectionString buildConnectionString(const Config& config, ConnectionStringBuilder& builder);

// The database part every ODBC backend shares: the ODBC environment of all its
// sessions and the binding its string buffers get.
class DORVAN_API ODBCDatabaseBase : public ASDatabaseImp {
public:
  // Allocates the environment (ODBC version 3) with the configured force-prepare flag.
  ODBCDatabaseBase(const Config& config, const Encrypter_t* encrypter, StrBinding_t binding);
  ~ODBCDatabaseBase() override;

  // Slot 13.
  StrBinding_t do_getStringsBindingType() const override;

  const ENVHandle& environment() const { return env; }
  const Config& configuration() const { return config; }

protected:
  ENVHandle env;
  StrBinding_t stringsBinding;
};

class DORVAN_API ODBCSessionImp : public ASSessionImp {
public:
  // Takes ownership of `builder` (also when connecting fails) and connects.
  ODBCSessionImp(ODBCDatabaseBase& database, ConnectionStringBuilder* builder);
  ~ODBCSessionImp() override;

  // Slot 2: runs `sql` once on a statement of its own; results are discarded.
  void execute(const std::string& sql) override;
  // Slots 7 to 10.
  void do_setAutoCommit(bool on) override;
  // The backend's commit word, then the ODBC commit.
  void do_commit() override;
  void do_rollback() override;
  // A new connection; the old one goes when no statement holds it any more.
  void do_reinit() override;
  // Slots 11 and 12: the SQL run before the ODBC commit and rollback.
  virtual std::string commit_cmd() const = 0;
  virtual std::string rollback_cmd() const = 0;

  // Builds the connection string, logs it masked at level 40 and connects.
  DBCHandle connect();

  // The current connection; cursors and statements open their statements on it.
  const DBCHandle& connection() const { return dbc; }
  ODBCDatabaseBase& odbcDatabase() const { return odbcDatabase_; }

protected:
  std::unique_ptr<ConnectionStringBuilder> builder;
  ODBCDatabaseBase& odbcDatabase_;
  DBCHandle dbc;
};

} // namespace rdbms
