#pragma once
// What the INSERT, UPDATE and DELETE objects of an ODBC backend share: the
// prepared statement they keep between executions (ODBCPreparedStatement.h),
// how an UPDATE or DELETE runs it, and the tables a condition of theirs
// refers to.

#include "rdbms/buffers/BaseBuffer.h"
#include "rdbms/core/Error.h"
#include "rdbms/odbc/backend/ODBCPreparedStatement.h"
#include "rdbms/odbc/backend/ODBCSession.h"
#include "rdbms/odbc/STMTHandle.h"
#include "rdbms/query/ASExpression.h"
#include "rdbms/query/JoinedTable.h"
#include "rdbms/sql/ODBCExpressionPrintingVisitor.h"
#include "rdbms/sql/ODBCFromTablesCollectorVisitor.h"

#include <list>
#include <map>
#include <sstream>
#include <string>
#include <typeinfo>

namespace rdbms {

// Finds the ODBC session of an ASSession as ASSession::imp<ODBCSessionImp>()
// does (std::bad_cast for a session of another backend), but checks the
// class of the session only when it differs from the one met last: a
// statement object runs on sessions of one class, and the full cast, which
// compares class names across the libraries, would cost more than the rest
// of an execution's own work.
class ODBCSessionFinder {
public:
  ODBCSessionImp& operator()(const ASSession& session) {
    ASSessionImp& imp = session.implementation();
    // The same class as a session that was found to be an ODBC session.
    if (&typeid(imp) == odbcClass_)
      return static_cast<ODBCSessionImp&>(imp);
    ODBCSessionImp& odbc = session.imp<ODBCSessionImp>();
    odbcClass_ = &typeid(imp);
    return odbc;
  }

private:
  const std::type_info* odbcClass_ = nullptr;
};

// What the UPDATE and DELETE objects of an ODBC backend share, between the
// core's statement class (`Base`: ASUpdaterImp, ASDeleterImp) and the
// template a backend derives from: the statement kept prepared between
// executions, printed by the derived class's toStream, and its execution for
// the number of rows it changed.
template <class Base> class ODBCRowCountStatementImp : public Base {
public:
  using Base::Base;

  // Slot 1: prepares when the statement changed (an inline list of its
  // condition included), has not been prepared on the session's connection,
  // or the connection forces it; then executes.
  int execute(ASSession& session) override {
    ODBCSessionImp& odbc = odbcSession(session);
    if (this->changed || statement.needsPrepare(odbc) || inlineValues.changed())
      prepare(odbc);
    return statement.executeForRowCount();
  }

  // Prints the statement for the session's database and prepares it on the
  // session's connection with its parameters bound.
  void prepare(ODBCSessionImp& session) {
    std::ostringstream sql;
    std::list<base_buffer> params;
    {
      const InlineValues::Recording recording(inlineValues);
      this->toStream(sql, session.getDatabase(), params);
    }
    statement.prepare(session, sql.str(), params);
    this->changed = false;
  }

protected:
  ODBCPreparedStatement statement;
  // The values the prepared text holds itself.
  InlineValues inlineValues;
  ODBCSessionFinder odbcSession;
};

// The tables `condition` refers to, keyed by alias, as the FROM collector
// gathers them. A vendor outer-join condition has no place in an UPDATE or
// DELETE: it is refused with `statement` ("UPDATE", "DELETE") in the message.
inline std::map<std::string, JoinedTable> conditionTables(const ASExpression& condition, const char* statement) {
  std::map<std::string, JoinedTable> tables;
  ODBCFromTablesCollectorVisitor collector(tables);
  // The collector leaves the condition as it is; what it would print instead is not needed.
  ASExpression(condition).visit(collector);
  if (!collector.orbJoins().empty())
    processError(RDBMS_GENERAL_ERROR, std::string("[Error]: Orb-specific JOIN expression may not take place in ") +
                                          statement + " statement.");
  return tables;
}

// An UPDATE or DELETE writes its target table under the table's name, whatever
// the alias of the application's table value (which it leaves as it is). Another
// table value in the condition under that same name would print as the target:
// it is refused, with `statement` ("UPDATE", "DELETE") in the message.
inline void refuseTargetNameAsAlias(const std::map<std::string, JoinedTable>& tables, const ASDomain& target,
                                    const char* statement) {
  const auto other = tables.find(target.Name());
  if (other != tables.end() && other->first != target.Alias())
    processError(RDBMS_GENERAL_ERROR, std::string("[RDBMS]: the condition of the ") + statement +
                                          " refers to another table value under the alias \"" + target.Name() +
                                          "\", the name under which the statement writes its target table.");
}

// The reorder list of a statement's printer: empty, items print as built.
inline const std::list<unsigned int>& statementReorderList() {
  static const std::list<unsigned int> none;
  return none;
}

} // namespace rdbms
