/*
 * Both constructors build the ODBC cursor with a new MySQL printer factory over the shared empty
 * reorder list; the second also passes the SQL text and its parameters.
 */
#include "backends/mysql/MySQLCursor.h"

#include "backends/mysql/MySQLPrinter.h"
#include "backends/mysql/MySQLSession.h"

namespace rdbms {

MySQLCursorImp::MySQLCursorImp(MySQLSessionImp& session)
    : ODBCCursorImp(session, new MySQLPrinterFactory(mySQLReorderList())) {}

MySQLCursorImp::MySQLCursorImp(MySQLSessionImp& session, const std::string& sql, const std::list<base_buffer>& params)
    : ODBCCursorImp(session, sql, params, new MySQLPrinterFactory(mySQLReorderList())) {}

MySQLCursorImp::~MySQLCursorImp() = default;

} // namespace rdbms
