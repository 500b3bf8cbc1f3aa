#pragma once
// The MySQL DELETE statement object. The target table is written under its
// own name (the application's table value keeps its alias); a condition that
// refers to other tables makes MySQL's multi-table DELETE:
//   DELETE FROM `T` USING `T`, `U` `u` WHERE (`T`.`id`) = (`u`.`id`)

#include "backends/mysql/MySQLPrinter.h"
#include "rdbms/odbc/backend/Backend.h"

#include <map>
#include <ostream>
#include <string>

namespace rdbms {

class MySQLDeleterImp : public ODBCDeleterImp<MySQLODBCExpressionPrintingVisitor, MySQLQuote> {
public:
  explicit MySQLDeleterImp(const ASDomain& domain);
  ~MySQLDeleterImp() override;

  // " USING " with the target and every other table of the condition, in
  // alias order; nothing when the condition refers to the target alone.
  void processJoins(std::ostream& out, MySQLODBCExpressionPrintingVisitor& printer,
                    std::map<std::string, JoinedTable>& tables) override;
};

} // namespace rdbms
