#pragma once
// The printer factory of an ODBC backend, as a template over its printer
// class: every printer it hands out is a top-level printer of that class.

#include "rdbms/odbc/backend/ODBCCursor.h"
#include "rdbms/sql/ODBCExpressionPrintingVisitor.h"

#include <list>

namespace rdbms {

template <class V> class ODBCExpressionPrintingVisitorFactory : public ODBCExpressionPrintingVisitorFactoryBase {
public:
  // `reorder` must outlive the factory.
  explicit ODBCExpressionPrintingVisitorFactory(const std::list<unsigned int>& reorder) : reorder_(reorder) {}

  ODBCExpressionPrintingVisitor* create(std::ostream& out, std::list<base_buffer>& params,
                                        std::list<ASExpression>& collected) override {
    return new V(out, params, reorder_, collected, false, 0);
  }

private:
  const std::list<unsigned int>& reorder_;
};

} // namespace rdbms
