// The PostgreSQL backend's classes keep the order of the virtual operations
// the core calls them through, and put their own after them.

#include "backends/postgresql/PostgreSQLCursor.h"
#include "backends/postgresql/PostgreSQLDatabase.h"
#include "backends/postgresql/PostgreSQLDeleter.h"
#include "backends/postgresql/PostgreSQLInserter.h"
#include "backends/postgresql/PostgreSQLPrinter.h"
#include "backends/postgresql/PostgreSQLSession.h"
#include "backends/postgresql/PostgreSQLUpdater.h"
#include "tests/support/ContractSlots.h"

#include <gtest/gtest.h>

namespace {

using namespace rdbms;
using dorvan_test::afterDestructor;
using dorvan_test::expectSlots;

// Checks the slots that the core expects in a database first. Then it checks the backend's own
// registerIdentity, which must sit 15 slots after the destructor. The static_cast fixes the exact
// signature (a name and a cursor) whose slot is checked.
TEST(PostgreSQLSlotOrder, PostgreSQLDatabaseImp) {
  using D = PostgreSQLDatabaseImp;
  expectSlots(dorvan_test::databaseSlots<D>());
  expectSlots({DORVAN_SLOT(static_cast<bool (D::*)(const std::string&, ASCursor&)>(&D::registerIdentity),
                           afterDestructor(15))});
}

// The session and the cursor are checked only against the shared ODBC slot lists, so these tests
// pin no slot that is specific to the backend.
TEST(PostgreSQLSlotOrder, PostgreSQLSessionImp) { expectSlots(dorvan_test::odbcSessionSlots<PostgreSQLSessionImp>()); }

TEST(PostgreSQLSlotOrder, PostgreSQLConnectionStringBuilder) {
  expectSlots(dorvan_test::connectionStringBuilderSlots<PostgreSQLConnectionStringBuilder>());
}

TEST(PostgreSQLSlotOrder, PostgreSQLCursorImp) { expectSlots(dorvan_test::odbcCursorSlots<PostgreSQLCursorImp>()); }

// The three statement classes must each keep the shared statement slots unchanged, and each adds
// its own virtuals directly after the destructor.
TEST(PostgreSQLSlotOrder, PostgreSQLStatements) {
  using I = PostgreSQLInserterImp;
  expectSlots(dorvan_test::statementSlots<I>());
  expectSlots(dorvan_test::statementSlots<PostgreSQLUpdaterImp>());
  expectSlots(dorvan_test::statementSlots<PostgreSQLDeleterImp>());
  // The inserter's own virtuals form one run from 3 to 7 after the destructor, in declaration
  // order. The updater and the deleter each add one at 3. Reordering or inserting a virtual in
  // those classes moves these positions and fails the test.
  expectSlots({
      DORVAN_SLOT(&I::customPrepare, afterDestructor(3)),
      DORVAN_SLOT(&I::preToStream, afterDestructor(4)),
      DORVAN_SLOT(&I::postToStream, afterDestructor(5)),
      DORVAN_SLOT(&I::postForcedDefaultValuesClause, afterDestructor(6)),
      DORVAN_SLOT(&I::endOfInsert, afterDestructor(7)),
      DORVAN_SLOT(&PostgreSQLUpdaterImp::customFromToStream, afterDestructor(3)),
      DORVAN_SLOT(&PostgreSQLDeleterImp::processJoins, afterDestructor(3)),
  });
}

TEST(PostgreSQLSlotOrder, PostgreSQLODBCExpressionPrintingVisitor) {
  using P = PostgreSQLODBCExpressionPrintingVisitor;
  // These positions are absolute slot numbers rather than offsets from the destructor. The
  // static_cast picks the operator() that takes a SelectorExpressionImp.
  expectSlots({
      DORVAN_SLOT(static_cast<ASExpression (P::*)(SelectorExpressionImp&)>(&P::operator()), 9),
      DORVAN_SLOT(&P::createNewVisitor, 19),
  });
}

} // namespace
