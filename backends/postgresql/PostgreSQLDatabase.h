#pragma once
// The database object of the PostgreSQL backend: the ODBC database template
// over the PostgreSQL session and statement classes, with the product's name,
// its error rules and its table discovery.

#include "backends/postgresql/PostgreSQLDeleter.h"
#include "backends/postgresql/PostgreSQLInserter.h"
#include "backends/postgresql/PostgreSQLSession.h"
#include "backends/postgresql/PostgreSQLUpdater.h"
#include "rdbms/odbc/backend/Backend.h"

#include <string>

namespace rdbms {

class PostgreSQLDatabaseImp
    : public ODBCDatabaseImp<PostgreSQLSessionImp, PostgreSQLInserterImp, PostgreSQLDeleterImp, PostgreSQLUpdaterImp> {
public:
  // Allocates the ODBC environment; strings are bound as UTF-8.
  PostgreSQLDatabaseImp(const Config& config, const Encrypter_t* encrypter);
  ~PostgreSQLDatabaseImp() override;

  // Slot 1: the catalogue names identity and serial columns itself.
  bool registerIdentity(const std::string& table, const std::string& column) override;
  // Slot 2: "PostgreSQL".
  std::string DBMSName() const override;
  // Slot 4: describes exactly the table named `table` (as the server stores
  // names: a table created as Person, unquoted, is "person"), the one the
  // session's search path finds: its columns from the catalogue, its identity
  // or serial column, its primary key in key order. A missing table fails
  // with "There is no table ...".
  ASDomainMeta do_registerTable(const std::string& table, ASSession session) override;
  // Slot 14: the identity's next value becomes `value`.
  void do_reseedTableIdentity(ASSession& session, const std::string& table, unsigned int value) override;
  // Slot 15.
  bool registerIdentity(const std::string& table, ASCursor& columns) override;
};

// The longest name the server keeps, in bytes (NAMEDATALEN - 1); a longer
// one is cut there, so no table has it.
constexpr std::size_t postgreSQLMaxName = 63;

} // namespace rdbms
