/*
 * Makes PostgreSQL cursors out of the ODBC cursor: each constructor gives the base a new
 * PostgreSQL printer factory over the shared empty reorder list, so query and text cursors print
 * the same dialect.
 */
#include "backends/postgresql/PostgreSQLCursor.h"

#include "backends/postgresql/PostgreSQLPrinter.h"
#include "backends/postgresql/PostgreSQLSession.h"

namespace rdbms {

PostgreSQLCursorImp::PostgreSQLCursorImp(PostgreSQLSessionImp& session)
    : ODBCCursorImp(session, new PostgreSQLPrinterFactory(postgreSQLReorderList())) {}

PostgreSQLCursorImp::PostgreSQLCursorImp(PostgreSQLSessionImp& session, const std::string& sql,
                                         const std::list<base_buffer>& params)
    : ODBCCursorImp(session, sql, params, new PostgreSQLPrinterFactory(postgreSQLReorderList())) {}

PostgreSQLCursorImp::~PostgreSQLCursorImp() = default;

} // namespace rdbms
