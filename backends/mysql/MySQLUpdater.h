#pragma once
// The MySQL UPDATE statement object. The target table is written under its
// own name, so its columns print as Q<table>Q.Q<column>Q; the application's
// table value keeps its alias. A condition that refers to other tables makes a
// multi-table UPDATE, the form MySQL servers accept for it:
//   UPDATE `T`, `U` `u` SET `T`.`a` = (?) WHERE (`T`.`id`) = (`u`.`id`)

#include "backends/mysql/MySQLPrinter.h"
#include "rdbms/odbc/backend/Backend.h"

#include <list>
#include <map>
#include <ostream>
#include <string>

namespace rdbms {

class MySQLUpdaterImp : public ODBCUpdaterImp<MySQLODBCExpressionPrintingVisitor, MySQLQuote> {
public:
  explicit MySQLUpdaterImp(const ASDomain& domain);
  ~MySQLUpdaterImp() override;

  // The multi-table form when the condition refers to tables other than the
  // target, otherwise UPDATE ... SET ... [WHERE ...] on the target alone.
  void toStream(std::ostream& out, const ASDatabase& database, std::list<base_buffer>& params) override;
  // Writes nothing: on the target alone MySQL needs no FROM, and other tables
  // go before SET (see toStream).
  void customFromToStream(std::ostream& out, std::map<std::string, JoinedTable>& tables,
                          MySQLODBCExpressionPrintingVisitor& printer) override;

private:
  // UPDATE target, the other tables, SET with the target's columns qualified, WHERE.
  void multiTableToStream(std::ostream& out, const std::map<std::string, JoinedTable>& tables,
                          std::list<base_buffer>& params);

  std::string tableName;
};

} // namespace rdbms
