#pragma once
// The database of an ODBC backend, as a template over the backend's session
// and statement classes: sessions, plain-SQL sessions, statement objects and
// the type mapping work for every ODBC backend; the backend adds its name, identity rules and
// table discovery. Compiled into the backend library, not into the core.

#include "rdbms/db/ASCursor.h"
#include "rdbms/db/ASStatements.h"
#include "rdbms/odbc/ODBCSession.h"
#include "rdbms/odbc/TypeMapping.h"
#include "rdbms/query/ASProject.h"
#include "rdbms/schema/ASDomainMeta.h"

#include <string>

namespace rdbms {

// Reports that a database operation has no implementation in this release.
[[noreturn]] DORVAN_API void reportNotBuiltYet(const std::string& operation);

template <class Session, class Inserter, class Deleter, class Updater> class ODBCDatabaseImp : public ODBCDatabaseBase {
public:
  ODBCDatabaseImp(const Config& config, const Encrypter_t* encrypter, StrBinding_t binding)
      : ODBCDatabaseBase(config, encrypter, binding) {}

  using ASDatabaseImp::registerIdentity;

  // Slot 4.
  ASDomainMeta do_registerTable(const std::string&, ASSession) override { reportNotBuiltYet("Table discovery"); }
  // Slot 5: a new connection; creating the session connects it.
  ASSession do_session() override { return session(*new Session(*this)); }
  // Slot 6: a session of its own, never the caller's.
  PlainSQLSession do_plainSQLSession() override { return do_session().toPlain(); }
  // Slots 7 to 10: new statement objects of the backend's classes on the table.
  ASDeleter do_deleter(const ASDomain& table) override { return ASDeleter(*new Deleter(table)); }
  ASInserter do_inserter(const ASDomain& table) override { return ASInserter(*new Inserter(table, ASExpression())); }
  ASInserter do_inserter(const ASDomain& table, const ASProject& source) override {
    return ASInserter(*new Inserter(table, ASExpression(source)));
  }
  ASUpdater do_updater(const ASDomain& table) override { return ASUpdater(*new Updater(table)); }
  // Slots 11 and 12: the ODBC layer's mapping, unchanged.
  DBTypePair do_getDBTypePair(DBType type) const override { return rdbms::getDBTypePair(type); }
  DBTypePair do_getDBTypePair(int sqlType, int columnSize, int decimalDigits) const override {
    return rdbms::getDBTypePair(sqlType, columnSize, decimalDigits);
  }
  // Slot 15: whether the column on which the catalogue cursor `columns`
  // stands is the identity column of `table`.
  virtual bool registerIdentity(const std::string& table, ASCursor& columns) = 0;
};

} // namespace rdbms
