#pragma once
// The PostgreSQL cursor: the ODBC cursor with the PostgreSQL printer.

#include "rdbms/odbc/backend/Backend.h"

#include <list>
#include <string>

namespace rdbms {

class PostgreSQLSessionImp;

class PostgreSQLCursorImp : public ODBCCursorImp {
public:
  // A query cursor.
  explicit PostgreSQLCursorImp(PostgreSQLSessionImp& session);
  // A text cursor, prepared at once.
  PostgreSQLCursorImp(PostgreSQLSessionImp& session, const std::string& sql, const std::list<base_buffer>& params);
  ~PostgreSQLCursorImp() override;
};

} // namespace rdbms
