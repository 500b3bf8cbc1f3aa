/*
 * Turns the database configuration into an ODBC connection string, with a copy for the log in
 * which the password is masked. It also gives each session its own connection on the database's
 * shared environment. The builder writes the entries in a fixed order and the backend subclass
 * supplies the keys and the driver name. Commit and rollback first run the backend's SQL word and
 * then the ODBC call on the same connection.
 */
#include "rdbms/odbc/ODBCSession.h"

#include "rdbms/core/Log.h"
#include "rdbms/odbc/ConnectionString.h"
#include "rdbms/odbc/STMTHandle.h"
#include "rdbms/odbc/backend/ODBCDatabaseImp.h"

namespace rdbms {

// ---- ConnectionStringBuilder

ConnectionStringBuilder::~ConnectionStringBuilder() = default;

void ConnectionStringBuilder::dsn(const std::string& value) { append("DSN", value); }

void ConnectionStringBuilder::host(const std::string& value) { append("Server", value); }

void ConnectionStringBuilder::driver(const std::string& value) {
  // An empty value, as when no "Driver" is configured, falls back to the backend's driverName().
  append("Driver", value.empty() ? driverName() : value);
}

void ConnectionStringBuilder::database(const std::string& value) { append("Database", value); }

void ConnectionStringBuilder::options() {}

void ConnectionStringBuilder::append(const std::string& key, const std::string& value) {
  appendConnectionStringEntry(connectionString_, key, value);
}

ConnectionString buildConnectionString(const Config& config, ConnectionStringBuilder& builder) {
  // Each connect(), including the one from do_reinit(), reuses the same builder, so earlier
  // entries must go first.
  builder.clear();
  config.use("DSN", [&](const std::string& value) { builder.dsn(value); });
  config.use("Database", [&](const std::string& value) { builder.database(value); });
  config.use("Host", [&](const std::string& value) {
    builder.host(value);
    // Without a host the driver comes from the DSN or from "ConnStr".
    builder.driver(config.get("Driver").value_or(std::string()));
  });
  config.use("UserName", [&](const std::string& value) { builder.user(value); });
  // Whatever key the backend writes the password under, the entries it
  // appends here are the password's.
  std::size_t passwordBegin = builder.connectionString().size();
  // With no "Password" key, begin equals end: with "DSN=x;UID=u;" (12 bytes) both stay 12, and the
  // value-masked middle part is empty.
  std::size_t passwordEnd = passwordBegin;
  config.use("Password", [&](const std::string& value) {
    passwordBegin = builder.connectionString().size();
    builder.password(value);
    passwordEnd = builder.connectionString().size();
  });
  // Runs after the password range closes, so fixed options are masked only as password entries,
  // like the text before the password.
  builder.options();

  const std::string& built = builder.connectionString();
  const std::string connStr = config.get("ConnStr").value_or(std::string());
  ConnectionString result;
  // "ConnStr" comes last and unchanged, so its entries follow every built one.
  result.text = built + connStr;
  result.logged = maskConnectionStringPasswords(built.substr(0, passwordBegin)) +
                  maskConnectionStringValues(built.substr(passwordBegin, passwordEnd - passwordBegin)) +
                  maskConnectionStringPasswords(built.substr(passwordEnd)) + maskConnectionStringPasswords(connStr);
  return result;
}

// ---- ODBCDatabaseBase

void reportNotBuiltYet(const std::string& operation) {
  processError(RDBMS_GENERAL_ERROR, "[ODBCDatabaseImp]: " + operation + " is not built yet.");
}

ODBCDatabaseBase::ODBCDatabaseBase(const Config& config, const Encrypter_t* encrypter, StrBinding_t binding)
    : ASDatabaseImp(config, encrypter), env(forcePrepareOnExec, binding), stringsBinding(binding) {}

ODBCDatabaseBase::~ODBCDatabaseBase() = default;

StrBinding_t ODBCDatabaseBase::do_getStringsBindingType() const { return stringsBinding; }

// ---- ODBCSessionImp

ODBCSessionImp::ODBCSessionImp(ODBCDatabaseBase& database, ConnectionStringBuilder* builder)
    : ASSessionImp(database), builder(builder), odbcDatabase_(database), dbc(connect()) {}

ODBCSessionImp::~ODBCSessionImp() = default;

DBCHandle ODBCSessionImp::connect() {
  // Runs from the constructor's initializer list; builder and odbcDatabase_ are declared before
  // dbc, so both are set by then.
  const ConnectionString connectionString = buildConnectionString(odbcDatabase_.configuration(), *builder);
  RDBMS_LOG(40) << "Connection string: " << connectionString.logged;
  return odbcDatabase_.environment().dbcHandle(connectionString.text);
}

// The temporary statement is freed at the end of this line, so every call uses a fresh one.
void ODBCSessionImp::execute(const std::string& sql) { STMTHandle(dbc, sql).directExecute(); }

void ODBCSessionImp::do_setAutoCommit(bool on) { dbc.setAutoCommit(on); }

void ODBCSessionImp::do_commit() {
  execute(commit_cmd());
  dbc.commit();
}

void ODBCSessionImp::do_rollback() {
  execute(rollback_cmd());
  dbc.rollback();
}

void ODBCSessionImp::do_reinit() { dbc = connect(); }

} // namespace rdbms
