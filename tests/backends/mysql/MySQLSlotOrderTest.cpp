// The MySQL backend's classes keep the order of the virtual operations the
// core calls them through, and put their own after them.

#include "backends/mysql/MySQLCursor.h"
#include "backends/mysql/MySQLDatabase.h"
#include "backends/mysql/MySQLDeleter.h"
#include "backends/mysql/MySQLInserter.h"
#include "backends/mysql/MySQLPrinter.h"
#include "backends/mysql/MySQLSession.h"
#include "backends/mysql/MySQLUpdater.h"
#include "tests/support/SlotOrder.h"

#include <gtest/gtest.h>

namespace {

using namespace rdbms;
using dorvan_test::expectSlots;

// The entry of operation `n` counted from 1 after a virtual destructor, which takes two entries.
constexpr long afterDestructor(long n) { return n + 1; }

TEST(MySQLSlotOrder, MySQLDatabaseImp) {
  using D = MySQLDatabaseImp;
  expectSlots({
      DORVAN_SLOT(static_cast<bool (D::*)(const std::string&, const std::string&)>(&D::registerIdentity),
                  afterDestructor(1)),
      DORVAN_SLOT(&D::DBMSName, afterDestructor(2)),
      DORVAN_SLOT(&D::setSessionAttributes, afterDestructor(3)),
      DORVAN_SLOT(&D::do_registerTable, afterDestructor(4)),
      DORVAN_SLOT(&D::do_session, afterDestructor(5)),
      DORVAN_SLOT(&D::do_plainSQLSession, afterDestructor(6)),
      DORVAN_SLOT(&D::do_deleter, afterDestructor(7)),
      DORVAN_SLOT(static_cast<ASInserter (D::*)(const ASDomain&)>(&D::do_inserter), afterDestructor(8)),
      DORVAN_SLOT(static_cast<ASInserter (D::*)(const ASDomain&, const ASProject&)>(&D::do_inserter),
                  afterDestructor(9)),
      DORVAN_SLOT(&D::do_updater, afterDestructor(10)),
      DORVAN_SLOT(static_cast<DBTypePair (D::*)(DBType) const>(&D::do_getDBTypePair), afterDestructor(11)),
      DORVAN_SLOT(static_cast<DBTypePair (D::*)(int, int, int) const>(&D::do_getDBTypePair), afterDestructor(12)),
      DORVAN_SLOT(&D::do_getStringsBindingType, afterDestructor(13)),
      DORVAN_SLOT(&D::do_reseedTableIdentity, afterDestructor(14)),
      // The ODBC database template's own: the identity column on the catalogue cursor.
      DORVAN_SLOT(static_cast<bool (D::*)(const std::string&, ASCursor&)>(&D::registerIdentity), afterDestructor(15)),
  });
}

TEST(MySQLSlotOrder, MySQLSessionImp) {
  using S = MySQLSessionImp;
  expectSlots({
      DORVAN_SLOT(&S::setLockTimeout, afterDestructor(1)),
      DORVAN_SLOT(&S::execute, afterDestructor(2)),
      DORVAN_SLOT(static_cast<ASCursor (S::*)()>(&S::cursor), afterDestructor(3)),
      DORVAN_SLOT(static_cast<ASCursor (S::*)(const std::string&, const std::list<base_buffer>&)>(&S::cursor),
                  afterDestructor(4)),
      DORVAN_SLOT(&S::isValid, afterDestructor(5)),
      DORVAN_SLOT(&S::id, afterDestructor(6)),
      DORVAN_SLOT(&S::do_setAutoCommit, afterDestructor(7)),
      DORVAN_SLOT(&S::do_commit, afterDestructor(8)),
      DORVAN_SLOT(&S::do_rollback, afterDestructor(9)),
      DORVAN_SLOT(&S::do_reinit, afterDestructor(10)),
      DORVAN_SLOT(&S::commit_cmd, afterDestructor(11)),
      DORVAN_SLOT(&S::rollback_cmd, afterDestructor(12)),
  });
}

TEST(MySQLSlotOrder, MySQLConnectionStringBuilder) {
  using B = MySQLConnectionStringBuilder;
  expectSlots({
      DORVAN_SLOT(&B::dsn, afterDestructor(1)),
      DORVAN_SLOT(&B::host, afterDestructor(2)),
      DORVAN_SLOT(&B::driver, afterDestructor(3)),
      DORVAN_SLOT(&B::database, afterDestructor(4)),
      DORVAN_SLOT(&B::user, afterDestructor(5)),
      DORVAN_SLOT(&B::password, afterDestructor(6)),
      DORVAN_SLOT(&B::options, afterDestructor(7)),
      DORVAN_SLOT(&B::driverName, afterDestructor(8)),
  });
}

TEST(MySQLSlotOrder, MySQLCursorImp) {
  using C = MySQLCursorImp;
  expectSlots({
      DORVAN_SLOT(&C::execute, afterDestructor(1)),
      DORVAN_SLOT(&C::Fetch, afterDestructor(2)),
      DORVAN_SLOT(&C::close, afterDestructor(3)),
      DORVAN_SLOT(&C::sqlColumns, afterDestructor(4)),
      DORVAN_SLOT(&C::sqlPrimaryKeys, afterDestructor(5)),
      DORVAN_SLOT(&C::toStream, afterDestructor(6)),
      DORVAN_SLOT(&C::customPrepare, afterDestructor(7)),
      DORVAN_SLOT(&C::getCustomBuffers, afterDestructor(8)),
  });
}

TEST(MySQLSlotOrder, MySQLStatements) {
  using I = MySQLInserterImp;
  using U = MySQLUpdaterImp;
  using D = MySQLDeleterImp;
  expectSlots({
      DORVAN_SLOT(&I::execute, afterDestructor(1)),
      DORVAN_SLOT(&I::toStream, afterDestructor(2)),
      DORVAN_SLOT(&I::customPrepare, afterDestructor(3)),
      DORVAN_SLOT(&I::preToStream, afterDestructor(4)),
      DORVAN_SLOT(&I::postToStream, afterDestructor(5)),
      DORVAN_SLOT(&I::postForcedDefaultValuesClause, afterDestructor(6)),
      DORVAN_SLOT(&U::execute, afterDestructor(1)),
      DORVAN_SLOT(&U::toStream, afterDestructor(2)),
      DORVAN_SLOT(&U::customFromToStream, afterDestructor(3)),
      DORVAN_SLOT(&D::execute, afterDestructor(1)),
      DORVAN_SLOT(&D::toStream, afterDestructor(2)),
      DORVAN_SLOT(&D::processJoins, afterDestructor(3)),
  });
}

TEST(MySQLSlotOrder, MySQLODBCExpressionPrintingVisitor) {
  using P = MySQLODBCExpressionPrintingVisitor;
  // The overloads keep the visitor interface's entries; the factory operation follows them.
  expectSlots({
      DORVAN_SLOT(static_cast<ASExpression (P::*)(ColumnExpressionImp&)>(&P::operator()), 5),
      DORVAN_SLOT(static_cast<ASExpression (P::*)(ColumnNameExpressionImp&)>(&P::operator()), 6),
      DORVAN_SLOT(static_cast<ASExpression (P::*)(SelectorExpressionImp&)>(&P::operator()), 9),
      DORVAN_SLOT(static_cast<void (P::*)(TableJoinedTableImp&, bool)>(&P::operator()), 15),
      DORVAN_SLOT(static_cast<void (P::*)(SelectorJoinedTableImp&, bool)>(&P::operator()), 16),
      DORVAN_SLOT(static_cast<void (P::*)(JoinImp&, bool)>(&P::operator()), 18),
      DORVAN_SLOT(&P::createNewVisitor, 19),
  });
}

} // namespace
