/*
 * Lists, for each kind of class the core drives through virtual calls, every operation with the
 * vtable index it must occupy. These kinds are databases, sessions, cursors, connection-string
 * builders and statement objects. Each function is a template over the implementing class, so one
 * table checks the core's base class and any backend's derived class. A missing member fails the
 * build, and a non-virtual one reports -1 against its expected index. The ODBC variants copy the
 * generic table and append their own entries after its last index, and tests pass the result to
 * expectSlots.
 */
#pragma once
// The order of the virtual operations that the core calls a backend's
// database, sessions, cursors and connection-string builders through, as a
// table for any class that implements them: the core's own classes and every
// backend's keep the same entries.

#include "rdbms/db/ASCursor.h"
#include "rdbms/db/ASDatabase.h"
#include "rdbms/db/ASSession.h"
#include "rdbms/odbc/backend/ODBCSession.h"
#include "tests/support/SlotOrder.h"

#include <vector>

namespace dorvan_test {

// Expected indices start at afterDestructor(1) = 2, because the virtual destructor fills entries 0
// and 1, so operation 14 is expected at entry 15. The static_casts pick one overload of a name,
// which taking its address alone could not do.
template <class D> std::vector<Slot> databaseSlots() {
  using rdbms::ASDomain;
  using rdbms::ASInserter;
  using rdbms::DBTypePair;
  return {
      DORVAN_SLOT(static_cast<bool (D::*)(const std::string&, const std::string&)>(&D::registerIdentity),
                  afterDestructor(1)),
      DORVAN_SLOT(&D::DBMSName, afterDestructor(2)),
      DORVAN_SLOT(&D::setSessionAttributes, afterDestructor(3)),
      DORVAN_SLOT(&D::do_registerTable, afterDestructor(4)),
      DORVAN_SLOT(&D::do_session, afterDestructor(5)),
      DORVAN_SLOT(&D::do_plainSQLSession, afterDestructor(6)),
      DORVAN_SLOT(&D::do_deleter, afterDestructor(7)),
      DORVAN_SLOT(static_cast<ASInserter (D::*)(const ASDomain&)>(&D::do_inserter), afterDestructor(8)),
      DORVAN_SLOT(static_cast<ASInserter (D::*)(const ASDomain&, const rdbms::ASProject&)>(&D::do_inserter),
                  afterDestructor(9)),
      DORVAN_SLOT(&D::do_updater, afterDestructor(10)),
      DORVAN_SLOT(static_cast<DBTypePair (D::*)(rdbms::DBType) const>(&D::do_getDBTypePair), afterDestructor(11)),
      DORVAN_SLOT(static_cast<DBTypePair (D::*)(int, int, int) const>(&D::do_getDBTypePair), afterDestructor(12)),
      DORVAN_SLOT(&D::do_getStringsBindingType, afterDestructor(13)),
      DORVAN_SLOT(&D::do_reseedTableIdentity, afterDestructor(14)),
  };
}

// Both cursor overloads are listed, each cast to its own signature: the no-argument query cursor
// is expected at entry 4 and the text cursor with parameters at entry 5.
template <class S> std::vector<Slot> sessionSlots() {
  using rdbms::ASCursor;
  return {
      DORVAN_SLOT(&S::setLockTimeout, afterDestructor(1)),
      DORVAN_SLOT(&S::execute, afterDestructor(2)),
      DORVAN_SLOT(static_cast<ASCursor (S::*)()>(&S::cursor), afterDestructor(3)),
      DORVAN_SLOT(static_cast<ASCursor (S::*)(const std::string&, const std::list<rdbms::base_buffer>&)>(&S::cursor),
                  afterDestructor(4)),
      DORVAN_SLOT(&S::isValid, afterDestructor(5)),
      DORVAN_SLOT(&S::id, afterDestructor(6)),
      DORVAN_SLOT(&S::do_setAutoCommit, afterDestructor(7)),
      DORVAN_SLOT(&S::do_commit, afterDestructor(8)),
      DORVAN_SLOT(&S::do_rollback, afterDestructor(9)),
      DORVAN_SLOT(&S::do_reinit, afterDestructor(10)),
  };
}

// An ODBC session adds the texts run before the ODBC commit and rollback.
template <class S> std::vector<Slot> odbcSessionSlots() {
  // The base table's ten entries end at index 11, so the two ODBC commands continue at
  // afterDestructor(11) = 12 and afterDestructor(12) = 13.
  std::vector<Slot> slots = sessionSlots<S>();
  slots.push_back(DORVAN_SLOT(&S::commit_cmd, afterDestructor(11)));
  slots.push_back(DORVAN_SLOT(&S::rollback_cmd, afterDestructor(12)));
  return slots;
}

template <class C> std::vector<Slot> cursorSlots() {
  return {
      DORVAN_SLOT(&C::execute, afterDestructor(1)),        DORVAN_SLOT(&C::Fetch, afterDestructor(2)),
      DORVAN_SLOT(&C::close, afterDestructor(3)),          DORVAN_SLOT(&C::sqlColumns, afterDestructor(4)),
      DORVAN_SLOT(&C::sqlPrimaryKeys, afterDestructor(5)), DORVAN_SLOT(&C::toStream, afterDestructor(6)),
  };
}

// An ODBC cursor adds its preparation hook and its result buffers.
template <class C> std::vector<Slot> odbcCursorSlots() {
  // The generic cursor entries run up to index 7, and the two ODBC hooks are expected right after
  // them, at 8 and 9.
  std::vector<Slot> slots = cursorSlots<C>();
  slots.push_back(DORVAN_SLOT(&C::customPrepare, afterDestructor(7)));
  slots.push_back(DORVAN_SLOT(&C::getCustomBuffers, afterDestructor(8)));
  return slots;
}

template <class B> std::vector<Slot> connectionStringBuilderSlots() {
  return {
      DORVAN_SLOT(&B::dsn, afterDestructor(1)),     DORVAN_SLOT(&B::host, afterDestructor(2)),
      DORVAN_SLOT(&B::driver, afterDestructor(3)),  DORVAN_SLOT(&B::database, afterDestructor(4)),
      DORVAN_SLOT(&B::user, afterDestructor(5)),    DORVAN_SLOT(&B::password, afterDestructor(6)),
      DORVAN_SLOT(&B::options, afterDestructor(7)), DORVAN_SLOT(&B::driverName, afterDestructor(8)),
  };
}

// Inserters, updaters and deleters: running the statement, then printing it.
template <class T> std::vector<Slot> statementSlots() {
  return {DORVAN_SLOT(&T::execute, afterDestructor(1)), DORVAN_SLOT(&T::toStream, afterDestructor(2))};
}

} // namespace dorvan_test
