// The order of the virtual operations of every class a backend derives from
// or implements, pinned: a backend compiled against one order and run with a
// core of another would call the wrong operation. Swapping two declarations
// fails these tests.

#include "rdbms/buffers/BaseBuffer.h"
#include "rdbms/buffers/CharArray.h"
#include "rdbms/buffers/StringBuffers.h"
#include "rdbms/db/ASCursor.h"
#include "rdbms/db/ASDatabase.h"
#include "rdbms/db/ASDeleter.h"
#include "rdbms/db/ASInserter.h"
#include "rdbms/db/ASSession.h"
#include "rdbms/db/ASUpdater.h"
#include "rdbms/odbc/backend/ODBCCursor.h"
#include "rdbms/odbc/backend/ODBCSession.h"
#include "rdbms/query/ASExpression.h"
#include "rdbms/query/ExpressionNodes.h"
#include "rdbms/query/JoinedTable.h"
#include "rdbms/schema/ASDomain.h"
#include "rdbms/sql/ExpressionVisitor.h"
#include "rdbms/sql/ODBCExpressionPrintingVisitor.h"
#include "tests/support/ContractSlots.h"

#include <gtest/gtest.h>

namespace {

using namespace rdbms;
using dorvan_test::afterDestructor;
using dorvan_test::expectSlots;

// Protected operations are named through a class of the kind that overrides them.
struct Observer : SessionStateObserver {
  // A derived class may take the address of an inherited protected member through its own name, so
  // these constants let the tests name hooks they could not reach on SessionStateObserver
  // directly.
  static constexpr auto reinit = &Observer::doOnSessionReinit;
  static constexpr auto transactionEnd = &Observer::doOnTransactionEnd;
};
// The same device for PlainTextBuffer's protected customisation hooks, pinned in the Buffers test.
struct PlainText : PlainTextBuffer {
  static constexpr auto assign = &PlainText::customAssign;
  static constexpr auto compare = &PlainText::customCompare;
  static constexpr auto concrete = &PlainText::createConcrete;
};

TEST(SlotOrder, ASDatabaseImp) {
  // The expected slots come from databaseSlots in ContractSlots.h rather than being listed here.
  expectSlots(dorvan_test::databaseSlots<ASDatabaseImp>());
}

TEST(SlotOrder, ODBCDatabaseBase) {
  // ODBCDatabaseBase's own operation is pinned at afterDestructor(13).
  expectSlots({DORVAN_SLOT(&ODBCDatabaseBase::do_getStringsBindingType, afterDestructor(13))});
}

TEST(SlotOrder, ASSessionImp) {
  expectSlots(dorvan_test::sessionSlots<ASSessionImp>());
}

TEST(SlotOrder, ODBCSessionImp) {
  expectSlots(dorvan_test::odbcSessionSlots<ODBCSessionImp>());
}

TEST(SlotOrder, SessionStateObserver) {
  // The end of a transaction was added after the re-initialisation, as the last operation.
  expectSlots(
      {DORVAN_SLOT(Observer::reinit, afterDestructor(1)), DORVAN_SLOT(Observer::transactionEnd, afterDestructor(2))});
}

TEST(SlotOrder, ConnectionStringBuilder) {
  expectSlots(dorvan_test::connectionStringBuilderSlots<ConnectionStringBuilder>());
}

TEST(SlotOrder, ASCursorImp) {
  expectSlots(dorvan_test::cursorSlots<ASCursorImp>());
}

TEST(SlotOrder, ODBCCursorImp) {
  expectSlots(dorvan_test::odbcCursorSlots<ODBCCursorImp>());
}

TEST(SlotOrder, StatementImps) {
  // The inserter, updater and deleter implementations are held to one list, so all three must
  // declare their operations in the same order.
  expectSlots(dorvan_test::statementSlots<ASInserterImp>());
  expectSlots(dorvan_test::statementSlots<ASUpdaterImp>());
  expectSlots(dorvan_test::statementSlots<ASDeleterImp>());
}

TEST(SlotOrder, Buffers) {
  using B = buffer_base_imp;
  // The numbering runs on across classes because each extends its parent's table: buffer_base_imp
  // takes 1 to 13, StringBufferBase 14 and 15, PlainTextBuffer's three hooks 16 to 18.
  expectSlots({
      DORVAN_SLOT(&B::setNull, afterDestructor(1)),
      DORVAN_SLOT(&B::getDataNeeded, afterDestructor(2)),
      DORVAN_SLOT(&B::bufferSize, afterDestructor(3)),
      DORVAN_SLOT(&B::size, afterDestructor(4)),
      DORVAN_SLOT(&B::maxSize, afterDestructor(5)),
      DORVAN_SLOT(&B::columnSize, afterDestructor(6)),
      DORVAN_SLOT(&B::getMemoryOfNBytes, afterDestructor(7)),
      DORVAN_SLOT(&B::getDataPtr, afterDestructor(8)),
      DORVAN_SLOT(&B::clone, afterDestructor(9)),
      DORVAN_SLOT(&B::syncValues, afterDestructor(10)),
      DORVAN_SLOT(&B::needBindingEveryTime, afterDestructor(11)),
      DORVAN_SLOT(&B::lessThen, afterDestructor(12)),
      DORVAN_SLOT(&B::equalTo, afterDestructor(13)),
      // String buffers append theirs.
      DORVAN_SLOT(&StringBufferBase::assign, afterDestructor(14)),
      DORVAN_SLOT(&StringBufferBase::setBindingType, afterDestructor(15)),
      DORVAN_SLOT(PlainText::assign, afterDestructor(16)),
      DORVAN_SLOT(PlainText::compare, afterDestructor(17)),
      DORVAN_SLOT(PlainText::concrete, afterDestructor(18)),
  });
}

// The overloads of allocate are told apart by casting to their exact member types;
// BufferAllocator's one-argument allocate follows base_allocator_t's six at 6, while
// CharArrayBase's seven operations are counted from its destructor.
TEST(SlotOrder, AllocatorsAndCharacterArrays) {
  using A = base_allocator_t;
  using Bytes = BufferAllocator<CharArray<unsigned char, 1>>;
  using C = CharArrayBase;
  // Allocators have no virtual destructor: their operations start the table.
  expectSlots({
      DORVAN_SLOT(static_cast<void* (A::*)() const>(&A::allocate), 0),
      DORVAN_SLOT(static_cast<void* (A::*)(const void*) const>(&A::allocate), 1),
      DORVAN_SLOT(&A::deallocate, 2),
      DORVAN_SLOT(&A::dataSize, 3),
      DORVAN_SLOT(&A::getDataPtr, 4),
      DORVAN_SLOT(&A::getMemoryOfNBytes, 5),
      DORVAN_SLOT(static_cast<void* (Bytes::*)(unsigned int) const>(&Bytes::allocate), 6),
      DORVAN_SLOT(&C::reallocateUnsafe, afterDestructor(1)),
      DORVAN_SLOT(&C::bufferSizeBytes, afterDestructor(2)),
      DORVAN_SLOT(&C::sizeBytes, afterDestructor(3)),
      DORVAN_SLOT(&C::sizeOfChar, afterDestructor(4)),
      DORVAN_SLOT(&C::elements, afterDestructor(5)),
      DORVAN_SLOT(&C::capacityElements, afterDestructor(6)),
      DORVAN_SLOT(&C::setElements, afterDestructor(7)),
  });
}

TEST(SlotOrder, Encrypter) {
  // encrypt and decrypt take the first two slots after the destructor, in that order.
  expectSlots(
      {DORVAN_SLOT(&Encrypter_t::encrypt, afterDestructor(1)), DORVAN_SLOT(&Encrypter_t::decrypt, afterDestructor(2))});
}

TEST(SlotOrder, TablesExpressionsAndJoinedTables) {
  using T = ASDomainImp;
  using Column = const T::Column&;
  // Each class is counted from its own destructor, so ASDomainImp, ExpressionImp and
  // JoinedTableImp each start again at afterDestructor(1); EmptyExpressionImp's toStream follows
  // ExpressionImp's two at 3, and the two getAttributePair overloads, by name and by index, are
  // told apart by casts.
  expectSlots({
      DORVAN_SLOT(&T::clone, afterDestructor(1)),
      DORVAN_SLOT(static_cast<Column (T::*)(const std::string&) const>(&T::getAttributePair), afterDestructor(2)),
      DORVAN_SLOT(static_cast<Column (T::*)(unsigned int) const>(&T::getAttributePair), afterDestructor(3)),
      DORVAN_SLOT(&T::SetNull, afterDestructor(4)),
      DORVAN_SLOT(&T::operator<, afterDestructor(5)),
      DORVAN_SLOT(&ExpressionImp::clone, afterDestructor(1)),
      DORVAN_SLOT(&ExpressionImp::visit, afterDestructor(2)),
      DORVAN_SLOT(&EmptyExpressionImp::toStream, afterDestructor(3)),
      DORVAN_SLOT(&JoinedTableImp::operator[], afterDestructor(1)),
      DORVAN_SLOT(&JoinedTableImp::removeMyTableSources, afterDestructor(2)),
      DORVAN_SLOT(&JoinedTableImp::visit, afterDestructor(3)),
  });
}

// Each &V::operator() overload is chosen by a cast to its exact signature: the expression
// overloads return ASExpression, the order-by and joined-table ones return void and the
// joined-table ones also take a bool.
TEST(SlotOrder, Visitors) {
  using V = ExpressionVisitor;
  using P = ODBCExpressionPrintingVisitor;
  // No virtual destructor: the nineteen overloads start the table.
  expectSlots({
      DORVAN_SLOT(static_cast<ASExpression (V::*)(BetweenExpressionImp&)>(&V::operator()), 0),
      DORVAN_SLOT(static_cast<ASExpression (V::*)(BinaryExpressionImp&)>(&V::operator()), 1),
      DORVAN_SLOT(static_cast<ASExpression (V::*)(UnaryExpressionImp&)>(&V::operator()), 2),
      DORVAN_SLOT(static_cast<ASExpression (V::*)(IsNullExpressionImp&)>(&V::operator()), 3),
      DORVAN_SLOT(static_cast<ASExpression (V::*)(TableExpressionImp&)>(&V::operator()), 4),
      DORVAN_SLOT(static_cast<ASExpression (V::*)(ColumnExpressionImp&)>(&V::operator()), 5),
      DORVAN_SLOT(static_cast<ASExpression (V::*)(ColumnNameExpressionImp&)>(&V::operator()), 6),
      DORVAN_SLOT(static_cast<ASExpression (V::*)(BufferExpressionImp&)>(&V::operator()), 7),
      DORVAN_SLOT(static_cast<ASExpression (V::*)(EmptyExpressionImp&)>(&V::operator()), 8),
      DORVAN_SLOT(static_cast<ASExpression (V::*)(SelectorExpressionImp&)>(&V::operator()), 9),
      DORVAN_SLOT(static_cast<ASExpression (V::*)(UnionSelectorExpressionImp&)>(&V::operator()), 10),
      DORVAN_SLOT(static_cast<ASExpression (V::*)(FunctionExpression1Imp&)>(&V::operator()), 11),
      DORVAN_SLOT(static_cast<ASExpression (V::*)(AggregateFunctionExpression1Imp&)>(&V::operator()), 12),
      DORVAN_SLOT(static_cast<ASExpression (V::*)(OrbSpecificJoinExpressionImp&)>(&V::operator()), 13),
      DORVAN_SLOT(static_cast<void (V::*)(OrderByExpression&)>(&V::operator()), 14),
      DORVAN_SLOT(static_cast<void (V::*)(TableJoinedTableImp&, bool)>(&V::operator()), 15),
      DORVAN_SLOT(static_cast<void (V::*)(SelectorJoinedTableImp&, bool)>(&V::operator()), 16),
      DORVAN_SLOT(static_cast<void (V::*)(JoinJoinedTableImp&, bool)>(&V::operator()), 17),
      DORVAN_SLOT(static_cast<void (V::*)(JoinImp&, bool)>(&V::operator()), 18),
      // The printer appends its factory operation, then its destructor.
      DORVAN_SLOT(&P::createNewVisitor, 19),
  });
}

} // namespace
