#pragma once
// The database object of the MySQL backend: the ODBC database template over
// the MySQL session and statement classes, with the product's name, its
// identity rules and its table discovery.

#include "backends/mysql/MySQLDeleter.h"
#include "backends/mysql/MySQLInserter.h"
#include "backends/mysql/MySQLSession.h"
#include "backends/mysql/MySQLUpdater.h"
#include "rdbms/odbc/backend/Backend.h"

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
  // Slot 4: describes exactly `table`: its columns from the catalogue, its
  // auto-increment column from "DESCRIBE", its primary key in key order from
  // "SHOW KEYS". A missing table fails with the server's message.
  ASDomainMeta do_registerTable(const std::string& table, ASSession session) override;
  // Slot 14: always fails; MySQL offers no reseed here.
  void do_reseedTableIdentity(ASSession& session, const std::string& table, unsigned int value) override;
  // Slot 15.
  bool registerIdentity(const std::string& table, ASCursor& columns) override;
};

// The longest table name the server takes, in characters.
constexpr std::size_t mysqlMaxTableName = 64;

// The statement listing the primary key's parts of `table`, its name quoted
// with every backquote doubled.
std::string primaryKeyStatement(const std::string& table);

// The "DESCRIBE" statement for `table`, its name quoted with every backquote doubled.
std::string describeStatement(const std::string& table);

} // namespace rdbms
