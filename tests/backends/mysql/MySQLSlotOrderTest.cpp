// The MySQL backend's classes keep the order of the virtual operations the
// core calls them through, and put their own after them.

#include "backends/mysql/MySQLCursor.h"
#include "backends/mysql/MySQLDatabase.h"
#include "backends/mysql/MySQLDeleter.h"
#include "backends/mysql/MySQLInserter.h"
#include "backends/mysql/MySQLPrinter.h"
#include "backends/mysql/MySQLSession.h"
#include "backends/mysql/MySQLUpdater.h"
#include "tests/support/ContractSlots.h"

#include <gtest/gtest.h>

namespace {

using namespace rdbms;
using dorvan_test::afterDestructor;
using dorvan_test::expectSlots;

TEST(MySQLSlotOrder, MySQLDatabaseImp) {
  using D = MySQLDatabaseImp;
  expectSlots(dorvan_test::databaseSlots<D>());
  // The ODBC database template's own: the identity column on the catalogue cursor.
  expectSlots({DORVAN_SLOT(static_cast<bool (D::*)(const std::string&, ASCursor&)>(&D::registerIdentity),
                           afterDestructor(15))});
}

TEST(MySQLSlotOrder, MySQLSessionImp) {
  expectSlots(dorvan_test::odbcSessionSlots<MySQLSessionImp>());
}

TEST(MySQLSlotOrder, MySQLConnectionStringBuilder) {
  expectSlots(dorvan_test::connectionStringBuilderSlots<MySQLConnectionStringBuilder>());
}

TEST(MySQLSlotOrder, MySQLCursorImp) {
  expectSlots(dorvan_test::odbcCursorSlots<MySQLCursorImp>());
}

TEST(MySQLSlotOrder, MySQLStatements) {
  using I = MySQLInserterImp;
  expectSlots(dorvan_test::statementSlots<I>());
  expectSlots(dorvan_test::statementSlots<MySQLUpdaterImp>());
  expectSlots(dorvan_test::statementSlots<MySQLDeleterImp>());
  // The ODBC statement templates' own hooks.
  expectSlots({
      DORVAN_SLOT(&I::customPrepare, afterDestructor(3)),
      DORVAN_SLOT(&I::preToStream, afterDestructor(4)),
      DORVAN_SLOT(&I::postToStream, afterDestructor(5)),
      DORVAN_SLOT(&I::postForcedDefaultValuesClause, afterDestructor(6)),
      DORVAN_SLOT(&MySQLUpdaterImp::customFromToStream, afterDestructor(3)),
      DORVAN_SLOT(&MySQLDeleterImp::processJoins, afterDestructor(3)),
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
