#pragma once
// The database object of the MySQL backend: the ODBC database template over
// the MySQL session and statement classes, with the product's name and its
// identity rules.

#include "backends/mysql/MySQLDeleter.h"
#include "backends/mysql/MySQLInserter.h"
#include "backends/mysql/MySQLSession.h"
#include "backends/mysql/MySQLUpdater.h"
#include "rdbms/odbc/backend/ODBCDatabaseImp.h"

#include <string>

namespace rdbms {

class MySQLDatabaseImp : public ODBCDatabaseImp<MySQLSessionImp, MySQLInserterImp, MySQLDeleterImp, MySQLUpdaterImp> {
public:
  // Allocates the ODBC environment; strings are bound as UTF-8.
  MySQLDatabaseImp(const Config& config, const Encrypter_t* encrypter);
  ~MySQLDatabaseImp() override;

  // Slot 1: MySQL finds identity columns itself.
  bool registerIdentity(const std::string& table, const std::string& column) override;
  // Slot 2: "MySQL".
  std::string DBMSName() const override;
  // Slot 14: always fails; MySQL offers no reseed here.
  void do_reseedTableIdentity(ASSession& session, const std::string& table, unsigned int value) override;
  // Slot 15.
  bool registerIdentity(const std::string& table, ASCursor& columns) override;
};

} // namespace rdbms
