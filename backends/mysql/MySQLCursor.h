#pragma once
// The MySQL cursor: the ODBC cursor with the MySQL printer.

#include "rdbms/odbc/backend/Backend.h"

#include <list>
#include <string>

namespace rdbms {

class MySQLSessionImp;

class MySQLCursorImp : public ODBCCursorImp {
public:
  // A query cursor.
  explicit MySQLCursorImp(MySQLSessionImp& session);
  // A text cursor, prepared at once.
  MySQLCursorImp(MySQLSessionImp& session, const std::string& sql, const std::list<base_buffer>& params);
  ~MySQLCursorImp() override;
};

} // namespace rdbms
