#include "backends/postgresql/PostgreSQLDatabase.h"

#include "backends/postgresql/PostgreSQLErrorRules.h"
#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/core/Error.h"

#include <vector>

namespace rdbms {

namespace {

// The table the search path finds under exactly `table`, quoted so that the
// server takes the name as it is written (no folding to lower case).
const char* const tableOid = "to_regclass(quote_ident(?))";

// The rows of `sql`, run with `table` as its only parameter (and, when the
// text has a second marker, again as the second).
std::vector<std::string> names(ASSession& session, const std::string& sql, const std::string& table) {
  std::list<base_buffer> params{DBVStr(table)};
  ASCursor cursor = session.imp<ODBCSessionImp>().cursor(sql, params);
  std::vector<std::string> found;
  while (cursor.Fetch())
    found.push_back(DBVStr(cursor[0]).value());
  return found;
}

// The schema of the table `table` names, or nothing when there is none.
std::vector<std::string> schemaOf(ASSession& session, const std::string& table) {
  return names(session,
               std::string("SELECT n.nspname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                           "WHERE c.oid = ") +
                   tableOid,
               table);
}

// The identity column (GENERATED ... AS IDENTITY) or the column a sequence
// belongs to (SERIAL), the first one in column order; "" when there is none.
std::string identityColumn(ASSession& session, const std::string& table) {
  const std::vector<std::string> found =
      names(session,
            std::string("SELECT a.attname FROM pg_attribute a WHERE a.attrelid = ") + tableOid +
                " AND a.attnum > 0 AND NOT a.attisdropped AND (a.attidentity <> '' OR "
                "pg_get_serial_sequence(a.attrelid::regclass::text, a.attname) IS NOT NULL) ORDER BY a.attnum "
                "LIMIT 1",
            table);
  return found.empty() ? std::string() : found.front();
}

} // namespace

PostgreSQLDatabaseImp::PostgreSQLDatabaseImp(const Config& config, const Encrypter_t* encrypter)
    : ODBCDatabaseImp(config, encrypter, STR_BINDING_UTF8) {
  setErrorRules(postgreSQLErrorRules());
  // The driver's row count of an array execution is that of its last row.
  env.imp().setArrayRowCountOfLastSet(true);
  // The first call after the server dropped the connection fails as HY000.
  env.imp().setConnectionDeadCheck(true);
  // The driver ends a transaction opened with SQL text too; a "ROLLBACK" text
  // outside a transaction (a warning) makes it lose count of its prepared
  // statements, and a later statement fails with 42P05 ("prepared statement
  // ... already exists").
  setRollbackByDriver(true);
  readPostgreSQLTimeouts(config); // a wrong value is reported before any connect
}

PostgreSQLDatabaseImp::~PostgreSQLDatabaseImp() = default;

bool PostgreSQLDatabaseImp::registerIdentity(const std::string&, const std::string&) { return false; }

std::string PostgreSQLDatabaseImp::DBMSName() const { return "PostgreSQL"; }

ASDomainMeta PostgreSQLDatabaseImp::do_registerTable(const std::string& table, ASSession session) {
  if (table.empty() || table.size() > postgreSQLMaxName || table.find('\0') != std::string::npos)
    reportNoTable(table);
  const std::vector<std::string> schema = schemaOf(session, table);
  if (schema.empty())
    reportNoTable(table);
  const std::vector<std::string> keys = primaryKeyColumns(session, table);
  const std::string identity = identityColumn(session, table);
  // The catalogue of the table's own schema, so that a table of the same name
  // in another schema adds no columns.
  return describeColumns(
      session, table, exactSearchPattern(table), keys,
      [&](const std::string& column, ASCursor&) { return column == identity; }, exactSearchPattern(schema.front()));
}

void PostgreSQLDatabaseImp::do_reseedTableIdentity(ASSession& session, const std::string& table, unsigned int value) {
  const std::string column = identityColumn(session, table);
  if (column.empty())
    processError(RDBMS_GENERAL_ERROR, "Cannot reseed table '" + table + "' because it does not have identity field.");
  // The next value generated is value + 1, as after a row that took `value`.
  std::list<base_buffer> params{DBVStr(table), DBVStr(column), DBVStr(std::to_string(value + 1ULL))};
  ASCursor cursor = session.imp<ODBCSessionImp>().cursor(
      "SELECT setval(pg_get_serial_sequence(quote_ident(?), ?), CAST(? AS bigint), false)", params);
  cursor.Fetch();
}

bool PostgreSQLDatabaseImp::registerIdentity(const std::string&, ASCursor&) { return false; }

} // namespace rdbms
